// The drawing context of one component for one drawing job: its place on
// the screen bitmap, the area it may touch (visible and waiting to be
// redrawn), its pen and font.
#pragma once

#include "Gui/Drawing/Bitmap.h"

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
    const void* font() const { return font_; }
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
    void copyArea(Point destPoint, const Region& region);

private:
    void lineIn(const Rect& r, Point a, Point b);

    Pen pen_;
    Point origin_;
    const void* font_ = nullptr;
    Region updateRegion_;
    Region visibleRegion_;
    Bitmap* target_ = nullptr;
};

} // namespace Tovra::Gui
