// The drawing context of one component for one drawing job: its place on
// the screen bitmap, the area it may touch (visible and waiting to be
// redrawn), its pen and font.
#pragma once

#include "Gui/Drawing/Bitmap.h"
#include "Gui/Fonts/Font.h"

#include <memory>
#include <string>

namespace Tovra::Xml {
class Node;
}

namespace Tovra::Gui {

class Component;

class Graphics {
public:
    struct Measuring {};

    // Posts a validate of the component's visible region to its window.
    explicit Graphics(Component& component);
    // Draws nothing; no validate.
    Graphics(Component& component, Measuring);

    Pen& pen() { return pen_; }
    Point origin() const { return origin_; }
    Bitmap* target() const { return target_; }
    static constexpr std::uint32_t kBold = 1;
    static constexpr std::uint32_t kItalic = 2;
    static constexpr std::uint32_t kUnderline = 4;
    static constexpr std::uint32_t kKeyboardCues = 8;

    const Font::Data* font() const { return font_; }
    void setFont(const Font::Data* font) { font_ = font; }
    std::uint32_t textFlags() const { return textFlags_; }
    void setTextFlags(std::uint32_t flags) { textFlags_ = flags; }
    // Screen coordinates.
    Region clipRegion() const;

    Point drawLine(Point from, Point to);
    void drawPoint(Point point);
    void drawRect(const Rect& rect);
    void drawFocusRect(const Rect& rect);
    void fillRect(const Rect& rect, Colour foreground, Colour background);
    void fillRegion(const Region& region, Colour foreground, Colour background);
    void fillRegion(const Region& region, Colour colour) { fillRegion(region, colour, colour); }
    void gradient(const Rect& rect, Colour topColour, Colour bottomColour);
    void drawBitmap(Point point, const Bitmap& bitmap, const Rect& sourceRect);
    // The pixels of region (context coordinates) copied so that its bounding
    // box's top-left lands at destPoint; only inside the clip region.
    void copyArea(Point destPoint, const Region& region);
    // Context coordinates.
    void addToUpdateRegion(const Region& region);

    // One line of text in the current font, colour and text flags; a node
    // list runs through the next-sibling links.
    TextMetrics measureString(const std::u16string& text) const;
    TextMetrics measureText(const std::shared_ptr<Xml::Node>& nodes);
    // A non-zero baseline offset puts the font's baseline that far below
    // the position. Returns the pen position after the text.
    Point drawString(Point position, std::int32_t baseline, const std::u16string& text);
    Point drawText(Point position, std::int32_t lineAscent, const std::shared_ptr<Xml::Node>& nodes);
    // Alignments: 0 (or 3) left/top, 1 centred, 2 right/bottom.
    Point drawTextInRect(const Rect& rect, std::int32_t horizontal, std::int32_t vertical,
                         const std::shared_ptr<Xml::Node>& nodes);
    void applyTextStyle(const std::shared_ptr<Xml::Node>& element);

private:
    void lineIn(const Rect& r, Point a, Point b);
    struct TextStyle;
    TextStyle saveStyle() const;
    void restoreStyle(const TextStyle& style);
    void measureNodes(const std::shared_ptr<Xml::Node>& nodes, TextMetrics& metrics);
    Point drawNodes(Point position, std::int32_t lineAscent, const std::shared_ptr<Xml::Node>& nodes);
    void drawGlyphImage(const Region& clip, Point dest, const Rect& source);

    Pen pen_;
    Point origin_;
    const Font::Data* font_ = nullptr;
    std::uint32_t textFlags_ = 0;
    Region updateRegion_;
    Region visibleRegion_;
    Bitmap* target_ = nullptr;
};

} // namespace Tovra::Gui
