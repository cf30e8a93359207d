// The lines of the multi-line editor: a font that answers character
// widths, a line that knows its pixel width and wraps at a maximum width,
// the same line with a marked block, and the editor's line with its
// paragraph flag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra {

class TextFont {
public:
    virtual ~TextFont() = default;
    virtual int charWidth(unsigned char c) const = 0;

    std::string name;
    std::int32_t height = 0;
};

// The built-in 12-pixel font of the legacy screen.
class TovraTextFont : public TextFont {
public:
    TovraTextFont();
    int charWidth(unsigned char c) const override;
    static const TovraTextFont& instance();
};

// A line of at most 256 characters; what a wrapping set cuts off is kept as
// the overflow.
class TextLine {
public:
    static constexpr std::size_t kMaxChars = 256;

    explicit TextLine(const TextFont& font, int maxWidth = 100);
    TextLine(const TextLine&) = default;
    TextLine& operator=(const TextLine&) = default;
    virtual ~TextLine() = default;

    virtual void append(const std::string& text);
    virtual void insertAt(const std::string& text, int index);
    virtual void eraseAt(int index, int count);
    // At the character under the column; the cursor goes behind the
    // inserted text, or to the line's end when the result overflowed.
    virtual void insertAtColumn(const std::string& text, int column);
    virtual void eraseAtColumn(int column, int count);
    // The wrapping set: cut at the last blank that fits.
    virtual void setText(const std::string& text);
    virtual void setFont(const TextFont& font);

    int x() const { return x_; }
    int y() const { return y_; }
    void setX(int x) { x_ = std::int16_t(x); }
    void setY(int y) { y_ = std::int16_t(y); }
    int cursor() const { return cursor_; }
    void setCursor(int column) { cursor_ = std::int16_t(column); }
    int pixelWidth() const { return pixelWidth_; }
    const TextFont& font() const { return *font_; }
    const std::string& text() const { return text_; }
    const std::string& overflow() const { return overflow_; }
    bool hasOverflow() const { return !overflow_.empty(); }
    void clearOverflow() { overflow_.clear(); }
    int maxWidth() const { return maxWidth_; }
    // The text and its overflow are set again, so the line re-wraps.
    void setMaxWidth(int width);

    int columnOf(int index) const;
    int indexAt(int column) const;
    int snappedColumn(int column) const;
    void cursorLeft();
    void cursorRight();
    int textWidth(const std::string& text) const;
    std::string substring(int from, int to) const;

protected:
    void measure();

    std::string text_;
    std::vector<std::uint8_t> widths_;
    std::string overflow_;
    int pixelWidth_ = 0;
    const TextFont* font_;
    std::int16_t x_ = 0;
    std::int16_t y_ = 0;
    std::int16_t maxWidth_ = 100;
    std::int16_t cursor_ = 0;
};

class TextLineWithHighlight : public TextLine {
public:
    using TextLine::TextLine;

    void append(const std::string& text) override;
    void insertAt(const std::string& text, int index) override;
    void eraseAt(int index, int count) override;
    void insertAtColumn(const std::string& text, int column) override;
    void eraseAtColumn(int column, int count) override;
    void setText(const std::string& text) override;
    virtual void replaceBlock(const std::string& text);
    virtual void deleteBlock();
    virtual bool hasBlock() const;
    virtual void clearBlock();

    void setBlock(int start, int count);
    // Keys 173 and 180 to the start, 182 one character; from the anchor.
    void extendLeft(std::uint16_t key, int index);
    // Keys 174 and 181 to the end, 183 one character.
    void extendRight(std::uint16_t key, int index);
    void markAll();
    // The block from anchor to end (character indexes, either order).
    void markFromAnchor(int anchor, int end);
    std::string textWithoutBlock() const;
    const std::string& before() const { return before_; }
    const std::string& block() const { return block_; }
    const std::string& after() const { return after_; }

protected:
    std::string before_;
    std::string block_;
    std::string after_;
    std::int32_t anchor_ = 0;
    std::int32_t length_ = 0;
    bool blockSet_ = false;

private:
    void blockFromAnchor(int end);
};

class TextEditorTextLine : public TextLineWithHighlight {
public:
    using TextLineWithHighlight::TextLineWithHighlight;

    void replaceBlock(const std::string& text) override;
    void deleteBlock() override;
    bool hasBlock() const override;
    void clearBlock() override;

    bool paragraphEnd = false;
    bool blockContinues = false;
};

class TovraTextEditorTextLine : public TextEditorTextLine {
public:
    TovraTextEditorTextLine() : TextEditorTextLine(TovraTextFont::instance(), 100) {}
};

} // namespace Tovra
