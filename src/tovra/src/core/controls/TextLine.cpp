#include "tovra/src/core/controls/TextLine.h"

#include "tovra/src/core/system/Text.h"

#include <algorithm>

namespace Tovra {

TovraTextFont::TovraTextFont()
{
    name = "tovra font";
    height = 12;
}

int TovraTextFont::charWidth(unsigned char c) const
{
    return CharWidth(nullptr, c, &builtinGlyphSet());
}

const TovraTextFont& TovraTextFont::instance()
{
    static const TovraTextFont font;
    return font;
}

TextLine::TextLine(const TextFont& font, int maxWidth) : font_(&font), maxWidth_(std::int16_t(maxWidth)) {}

void TextLine::measure()
{
    widths_.resize(text_.size());
    pixelWidth_ = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        widths_[i] = std::uint8_t(font_->charWidth(static_cast<unsigned char>(text_[i])));
        pixelWidth_ += widths_[i];
    }
}

void TextLine::setText(const std::string& text)
{
    std::size_t cut = text.size();
    if (textWidth(text) >= maxWidth_) {
        std::size_t count = 0;
        int sum = 0;
        while (count < text.size() && sum < maxWidth_)
            sum += font_->charWidth(static_cast<unsigned char>(text[count++]));
        const std::size_t blank = text.rfind(' ', count - 1);
        cut = blank != std::string::npos && blank > 0 ? blank : (count > 1 ? count - 1 : count);
    } else if (text.size() > kMaxChars) {
        const std::size_t blank = text.rfind(' ', kMaxChars - 1);
        cut = blank != std::string::npos && blank > 0 ? blank : kMaxChars;
    }
    overflow_ = text.substr(cut, kMaxChars);
    text_ = text.substr(0, cut);
    measure();
    cursor_ = std::int16_t(pixelWidth_);
}

void TextLine::setFont(const TextFont& font)
{
    font_ = &font;
    measure();
}

void TextLine::setMaxWidth(int width)
{
    maxWidth_ = std::int16_t(width);
    setText(text_ + overflow_);
}

void TextLine::append(const std::string& text)
{
    setText(text_ + text);
}

void TextLine::insertAt(const std::string& text, int index)
{
    insertAtColumn(text, columnOf(index));
}

void TextLine::eraseAt(int index, int count)
{
    eraseAtColumn(columnOf(index), count);
}

void TextLine::insertAtColumn(const std::string& text, int column)
{
    const int index = indexAt(column);
    if (index >= int(text_.size())) {
        append(text);
        if (!hasOverflow())
            cursor_ = std::int16_t(pixelWidth_);
        return;
    }
    std::string joined = text_;
    joined.insert(std::size_t(index), text);
    setText(joined);
    cursor_ = std::int16_t(hasOverflow() ? pixelWidth_ : columnOf(index + int(text.size())));
}

void TextLine::eraseAtColumn(int column, int count)
{
    const int index = indexAt(column);
    if (index < int(text_.size()))
        text_.erase(std::size_t(index), std::size_t(std::max(count, 0)));
    measure();
    cursor_ = std::int16_t(std::min(column, pixelWidth_));
}

int TextLine::columnOf(int index) const
{
    if (index >= int(widths_.size()))
        return pixelWidth_;
    int sum = 0;
    for (int i = 0; i < index; ++i)
        sum += widths_[std::size_t(i)];
    return sum;
}

int TextLine::indexAt(int column) const
{
    if (column < 0)
        return 0;
    if (column > pixelWidth_)
        return int(text_.size());
    int sum = 0;
    int i = 0;
    while (i < int(widths_.size()) && sum + widths_[std::size_t(i)] <= column)
        sum += widths_[std::size_t(i++)];
    return i;
}

int TextLine::snappedColumn(int column) const
{
    return columnOf(indexAt(column));
}

void TextLine::cursorLeft()
{
    const int index = indexAt(cursor_);
    cursor_ = std::int16_t(index > 0 ? columnOf(index - 1) : 0);
}

void TextLine::cursorRight()
{
    const int index = indexAt(cursor_);
    cursor_ = std::int16_t(index < int(text_.size()) ? columnOf(index + 1) : pixelWidth_);
}

int TextLine::textWidth(const std::string& text) const
{
    int sum = 0;
    for (char c : text)
        sum += font_->charWidth(static_cast<unsigned char>(c));
    return sum;
}

std::string TextLine::substring(int from, int to) const
{
    from = std::clamp(from, 0, int(text_.size()));
    to = std::clamp(to, from, int(text_.size()));
    return text_.substr(std::size_t(from), std::size_t(to - from));
}

void TextLineWithHighlight::append(const std::string& text)
{
    // A block that reaches the end leaves with its text.
    if (hasBlock() && after_.empty())
        text_ = before_;
    clearBlock();
    TextLine::append(text);
}

void TextLineWithHighlight::insertAt(const std::string& text, int index)
{
    clearBlock();
    TextLine::insertAt(text, index);
}

void TextLineWithHighlight::eraseAt(int index, int count)
{
    clearBlock();
    TextLine::eraseAt(index, count);
}

void TextLineWithHighlight::insertAtColumn(const std::string& text, int column)
{
    clearBlock();
    TextLine::insertAtColumn(text, column);
}

void TextLineWithHighlight::eraseAtColumn(int column, int count)
{
    clearBlock();
    TextLine::eraseAtColumn(column, count);
}

void TextLineWithHighlight::setText(const std::string& text)
{
    clearBlock();
    TextLine::setText(text);
}

void TextLineWithHighlight::replaceBlock(const std::string& text)
{
    if (!blockSet_)
        return;
    const std::string joined = before_ + text + after_;
    const int column = textWidth(before_ + text);
    clearBlock();
    TextLine::setText(joined);
    cursor_ = std::int16_t(std::min(column, pixelWidth_));
}

void TextLineWithHighlight::deleteBlock()
{
    if (!blockSet_)
        return;
    const std::string joined = before_ + after_;
    const int column = textWidth(before_);
    clearBlock();
    TextLine::setText(joined);
    cursor_ = std::int16_t(column);
}

bool TextLineWithHighlight::hasBlock() const
{
    return blockSet_;
}

void TextLineWithHighlight::clearBlock()
{
    before_.clear();
    block_.clear();
    after_.clear();
    anchor_ = 0;
    length_ = 0;
    blockSet_ = false;
}

void TextLineWithHighlight::setBlock(int start, int count)
{
    const int size = int(text_.size());
    if (size == 0 || start < 0 || count < 0 || start + count > size || text_.size() >= kMaxChars)
        return;
    before_ = text_.substr(0, std::size_t(start));
    block_ = text_.substr(std::size_t(start), std::size_t(count));
    after_ = text_.substr(std::size_t(start + count));
    blockSet_ = !block_.empty();
}

void TextLineWithHighlight::blockFromAnchor(int end)
{
    const int anchor = anchor_;
    end = std::clamp(end, 0, int(text_.size()));
    setBlock(std::min(anchor, end), std::abs(end - anchor));
    anchor_ = anchor;
    length_ = end - anchor;
    blockSet_ = length_ != 0;
}

void TextLineWithHighlight::extendLeft(std::uint16_t key, int index)
{
    if (!blockSet_)
        anchor_ = index;
    const int end = key == 182 ? anchor_ + length_ - 1 : 0;
    blockFromAnchor(end);
    cursor_ = std::int16_t(key == 182 ? columnOf(std::max(end, 0)) : 0);
}

void TextLineWithHighlight::extendRight(std::uint16_t key, int index)
{
    if (!blockSet_)
        anchor_ = index;
    const int end = key == 183 ? anchor_ + length_ + 1 : int(text_.size());
    blockFromAnchor(end);
    cursor_ = std::int16_t(columnOf(std::min(end, int(text_.size()))));
}

void TextLineWithHighlight::markAll()
{
    markFromAnchor(0, int(text_.size()));
}

void TextLineWithHighlight::markFromAnchor(int anchor, int end)
{
    clearBlock();
    anchor_ = std::clamp(anchor, 0, int(text_.size()));
    blockFromAnchor(end);
}

std::string TextLineWithHighlight::textWithoutBlock() const
{
    return blockSet_ ? before_ + after_ : text_;
}

void TextEditorTextLine::replaceBlock(const std::string& text)
{
    TextLineWithHighlight::replaceBlock(text);
    blockContinues = false;
}

void TextEditorTextLine::deleteBlock()
{
    TextLineWithHighlight::deleteBlock();
    blockContinues = false;
}

bool TextEditorTextLine::hasBlock() const
{
    return TextLineWithHighlight::hasBlock() || blockContinues;
}

void TextEditorTextLine::clearBlock()
{
    TextLineWithHighlight::clearBlock();
    blockContinues = false;
}

} // namespace Tovra
