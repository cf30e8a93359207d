#include "tovra/src/core/controls/ScrollableInputBox.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr int kLineHeight = 12;
constexpr std::uint16_t kDelete = 151;

} // namespace

ScrollableInputBox::ScrollableInputBox() : first_(lines_.end()), current_(lines_.end()) {}

ScrollableInputBox::~ScrollableInputBox()
{
    if (state != 0)
        Close(this);
}

bool ScrollableInputBox::Open(ScrollableInputBox* box, int list, TagList tags)
{
    Core::TraceScope scope("ScrollableInputBox::Open");
    box->kind = Kind::kScrollableInputBox;
    box->flags = 0x2000;
    setFrameColours(*box, 6, 4);
    box->fillColour = widgetColour(6, 8);
    box->textColour = widgetColour(6, 1);
    bool noShow = false;
    std::uint8_t hotKey = 0;
    if (list == 0) {
        for (const Tag& t : tags) {
            if (t.tag == CTL_HEIGHT || t.tag == 14 || t.tag == 15)
                continue;
            if (readCommonTag(*box, t, noShow))
                continue;
            if (t.tag == SIBT_LINES)
                box->pageSize = std::max<std::uint64_t>(t.value, 1);
            else if (t.tag == CTL_HOTKEYMSG)
                hotKey = std::uint8_t(getMessageText(std::uint32_t(t.value)).c_str()[0]);
        }
    }
    box->height = std::uint16_t((kLineHeight + 2) * box->pageSize);
    placeEntryBox(*box);
    box->lines_.clear();
    box->first_ = box->current_ = box->lines_.end();
    box->state = 1;
    if (noShow)
        return true;
    box->look = box->isDisabled() ? 7 : 1;
    box->Paint();
    attachEntryBox(*box, hotKey);
    if (box->parent != nullptr && box->parent->next == box) {
        box->look = 5;
        UiState& ui = uiState();
        ui.keyboardFocus = ui.pointerTarget = ui.highlighted = ui.selected = box;
    }
    return true;
}

void ScrollableInputBox::Close(ScrollableInputBox* box)
{
    Core::TraceScope scope("ScrollableInputBox::Close");
    closeControl(*box);
    box->lines_.clear();
    box->first_ = box->current_ = box->lines_.end();
    box->editing_ = false;
}

int ScrollableInputBox::currentLine() const
{
    return current_ == lines_.end() ? -1 : int(std::distance(lines_.begin(), Lines::const_iterator(current_)));
}

int ScrollableInputBox::firstShownLine() const
{
    return first_ == lines_.end() ? -1 : int(std::distance(lines_.begin(), Lines::const_iterator(first_)));
}

void ScrollableInputBox::restack()
{
    int y = 0;
    for (TovraTextEditorTextLine& line : lines_) {
        line.setX(1);
        line.setY(y);
        y += kLineHeight;
    }
}

ScrollableInputBox::Line ScrollableInputBox::insertLineAfter(Line at, const std::string& text)
{
    TovraTextEditorTextLine line;
    line.setMaxWidth(std::max<int>(clientWidth, 1));
    line.setText(text);
    const Line inserted = lines_.insert(at == lines_.end() ? lines_.end() : std::next(at), line);
    restack();
    return inserted;
}

void ScrollableInputBox::ensureLine()
{
    if (!lines_.empty())
        return;
    current_ = first_ = insertLineAfter(lines_.end(), "");
}

void ScrollableInputBox::rewrap(Line from)
{
    for (Line line = from; line != lines_.end() && line->hasOverflow();) {
        std::string moved = line->overflow();
        if (!moved.empty() && moved.front() == ' ')
            moved.erase(0, 1);
        line->clearOverflow();
        const Line next = std::next(line);
        if (line->paragraphEnd || next == lines_.end()) {
            const Line fresh = insertLineAfter(line, moved);
            fresh->paragraphEnd = line->paragraphEnd;
            line->paragraphEnd = false;
            line = fresh;
            continue;
        }
        const bool paragraph = next->paragraphEnd;
        next->setText(moved + " " + next->text());
        next->paragraphEnd = paragraph;
        next->setCursor(0);
        line = next;
    }
    adjustShown();
}

void ScrollableInputBox::adjustShown()
{
    if (first_ == lines_.end())
        first_ = lines_.begin();
}

void ScrollableInputBox::scrollToCurrent()
{
    if (current_ == lines_.end())
        return;
    const int at = currentLine();
    int top = firstShownLine();
    if (at < top)
        top = at;
    else if (at >= top + int(pageSize))
        top = at - int(pageSize) + 1;
    first_ = std::next(lines_.begin(), std::max(top, 0));
}

void ScrollableInputBox::SetText(const char* text)
{
    std::string all = text != nullptr ? std::string(text).substr(0, 4096) : std::string();
    all.erase(std::remove(all.begin(), all.end(), '\r'), all.end());
    lines_.clear();
    first_ = current_ = lines_.end();
    selecting_ = false;
    std::size_t from = 0;
    for (;;) {
        const std::size_t feed = all.find('\n', from);
        const Line line =
            insertLineAfter(lines_.empty() ? lines_.end() : std::prev(lines_.end()),
                            all.substr(from, feed == std::string::npos ? std::string::npos : feed - from));
        line->paragraphEnd = feed != std::string::npos;
        rewrap(line);
        if (feed == std::string::npos)
            break;
        from = feed + 1;
    }
    first_ = current_ = lines_.begin();
    current_->setCursor(0);
    drawLines();
}

std::string ScrollableInputBox::GetText() const
{
    std::string out;
    for (auto line = lines_.begin(); line != lines_.end(); ++line) {
        out += line->text();
        if (std::next(line) != lines_.end())
            out += line->paragraphEnd ? "\r\n" : " ";
    }
    if (out.size() > 4095)
        out.resize(4095);
    return out;
}

void ScrollableInputBox::clearBlocks()
{
    for (TovraTextEditorTextLine& line : lines_)
        line.clearBlock();
    selecting_ = false;
}

void ScrollableInputBox::extendBlock(std::uint16_t key)
{
    if (current_ == lines_.end())
        return;
    const Position at{currentLine(), current_->indexAt(current_->cursor())};
    if (!hasSelection()) {
        clearBlocks();
        selecting_ = true;
        anchor_ = at;
    }
    const bool left = key == 173 || key == 180 || key == 182;
    const int size = int(current_->text().size());
    const bool hasPrevious = current_ != lines_.begin();
    const bool hasNext = std::next(current_) != lines_.end();
    const bool crosses = (key == 182 && at.index == 0 && hasPrevious) || (key == 183 && at.index == size && hasNext) ||
                         (key == 180 && hasPrevious) || (key == 181 && hasNext);
    if (!crosses && at.line == anchor_.line) {
        // Within the anchor's line the line keeps the block itself.
        if (left)
            current_->extendLeft(key, at.index);
        else
            current_->extendRight(key, at.index);
        end_ = {at.line, current_->indexAt(current_->cursor())};
        return;
    }
    if (!crosses) {
        const int index = key == 173 || key == 180 ? 0 : key == 182 ? at.index - 1 : key == 183 ? at.index + 1 : size;
        end_ = {at.line, std::clamp(index, 0, size)};
    } else {
        const int column = current_->cursor();
        current_ = left ? std::prev(current_) : std::next(current_);
        int index = 0;
        if (key == 182)
            index = int(current_->text().size());
        else if (key == 180 || key == 181)
            index = std::min(current_->indexAt(current_->snappedColumn(column)), int(current_->text().size()));
        end_ = {at.line + (left ? -1 : 1), index};
        scrollToCurrent();
    }
    current_->setCursor(current_->columnOf(end_.index));
    markSelection();
}

// Each line's share of the block: the anchor's and the cursor's lines hold
// part of it, every line between is covered whole (block continues).
void ScrollableInputBox::markSelection()
{
    for (TovraTextEditorTextLine& line : lines_)
        line.clearBlock();
    const Position from = std::min(anchor_, end_);
    const Position to = std::max(anchor_, end_);
    int number = 0;
    for (TovraTextEditorTextLine& line : lines_) {
        const int size = int(line.text().size());
        if (number == from.line && number == to.line) {
            line.markFromAnchor(anchor_.index, end_.index);
        } else if (number == from.line) {
            line.markFromAnchor(from.index, size);
            line.blockContinues = from.index == 0;
        } else if (number == to.line) {
            line.markFromAnchor(0, to.index);
        } else if (number > from.line && number < to.line) {
            line.blockContinues = true;
        }
        ++number;
    }
    selecting_ = true;
}

void ScrollableInputBox::deleteBlocks()
{
    if (selecting_ && anchor_.line != end_.line) {
        // Only the text before the block on its first line and after it on
        // its last line stays, joined on the first line.
        const Position from = std::min(anchor_, end_);
        const Position to = std::max(anchor_, end_);
        const Line first = lineAt(from.line);
        const Line last = lineAt(to.line);
        const std::string head = first->text().substr(0, std::size_t(from.index));
        const std::string tail = last->text().substr(std::size_t(to.index));
        const bool paragraph = last->paragraphEnd;
        int top = firstShownLine();
        if (top > from.line)
            top = top <= to.line ? from.line : top - (to.line - from.line);
        lines_.erase(std::next(first), std::next(last));
        clearBlocks();
        first->setText(head + tail);
        first->paragraphEnd = paragraph;
        first_ = lineAt(top);
        restack();
        current_ = first;
        rewrap(first);
        const int kept = int(first->text().size());
        if (int(head.size()) > kept && std::next(first) != lines_.end()) {
            current_ = std::next(first);
            current_->setCursor(current_->columnOf(int(head.size()) - kept - 1));
        } else {
            first->setCursor(first->columnOf(int(head.size())));
        }
        scrollToCurrent();
        return;
    }
    selecting_ = false;
    Line firstMarked = lines_.end();
    for (Line line = lines_.begin(); line != lines_.end();) {
        if (!line->hasBlock()) {
            ++line;
            continue;
        }
        if (firstMarked == lines_.end())
            firstMarked = line;
        if (line->TextLineWithHighlight::hasBlock())
            line->deleteBlock();
        else
            line->setText("");
        if (line->text().empty() && lines_.size() > 1 && line != firstMarked) {
            line = lines_.erase(line);
            continue;
        }
        ++line;
    }
    if (firstMarked == lines_.end())
        return;
    restack();
    current_ = firstMarked;
    scrollToCurrent();
    rewrap(current_);
}

void ScrollableInputBox::joinNext(Line at)
{
    const Line next = std::next(at);
    if (next == lines_.end())
        return;
    const int cursor = at->cursor();
    const int index = at->indexAt(cursor);
    at->paragraphEnd = next->paragraphEnd;
    const std::string joined = at->text() + next->text();
    if (first_ == next)
        first_ = at;
    lines_.erase(next);
    at->setText(joined);
    restack();
    rewrap(at);
    current_ = at;
    if (index > int(at->text().size()) && std::next(at) != lines_.end()) {
        current_ = std::next(at);
        current_->setCursor(current_->columnOf(index - int(at->text().size()) - 1));
    } else {
        at->setCursor(at->columnOf(index));
    }
    scrollToCurrent();
}

void ScrollableInputBox::typeCharacter(char c)
{
    look = 4;
    ensureLine();
    deleteBlocks();
    if (GetText().size() >= kTypedLimit)
        return;
    const int index = current_->indexAt(current_->cursor()) + 1;
    current_->insertAtColumn(std::string(1, c), current_->cursor());
    if (current_->hasOverflow()) {
        const Line line = current_;
        rewrap(line);
        const int kept = int(line->text().size());
        if (index > kept && std::next(line) != lines_.end()) {
            current_ = std::next(line);
            current_->setCursor(current_->columnOf(std::max(index - kept - 1, 0)));
        } else {
            line->setCursor(line->columnOf(index));
        }
        scrollToCurrent();
    }
    drawLines();
}

void ScrollableInputBox::moveVertical(bool up)
{
    clearBlocks();
    if (lines_.size() < 2 || current_ == lines_.end())
        return;
    if (up ? current_ == lines_.begin() : std::next(current_) == lines_.end())
        return;
    const int column = current_->cursor();
    current_ = up ? std::prev(current_) : std::next(current_);
    current_->setCursor(current_->snappedColumn(column));
    scrollToCurrent();
}

void ScrollableInputBox::specialKey(std::uint16_t key)
{
    if (key == Key::kTab || inputState().altDown != 0)
        return;
    const bool edits = key == Key::kEnter || key == kDelete || key == Key::kBackspace || (key >= 173 && key <= 174) ||
                       (key >= 180 && key <= 183);
    if (edits && readOnly)
        return;
    switch (key) {
    case Key::kEnter: {
        ensureLine();
        deleteBlocks();
        const int index = current_->indexAt(current_->cursor());
        const std::string tail = current_->text().substr(std::size_t(index), 255);
        const std::string head = current_->text().substr(0, std::size_t(index));
        const bool paragraph = current_->paragraphEnd;
        current_->setText(head);
        current_->paragraphEnd = true;
        const Line fresh = insertLineAfter(current_, tail);
        fresh->paragraphEnd = paragraph;
        current_ = fresh;
        current_->setCursor(0);
        rewrap(current_);
        scrollToCurrent();
        break;
    }
    case Key::kHome:
    case Key::kEnd:
        clearBlocks();
        if (current_ != lines_.end())
            current_->setCursor(key == Key::kHome ? 0 : current_->pixelWidth());
        break;
    case Key::kPageUp:
    case Key::kPageDown:
        clearBlocks();
        if (lines_.size() > pageSize) {
            const int top = firstShownLine();
            const int last = int(lines_.size()) - int(pageSize);
            const int moved =
                key == Key::kPageUp ? std::max(top - int(pageSize), 0) : std::min(top + int(pageSize), last);
            first_ = std::next(lines_.begin(), moved);
        }
        if (first_ != lines_.end()) {
            current_ = key == Key::kPageUp
                           ? first_
                           : std::next(first_, std::min<std::ptrdiff_t>(std::ptrdiff_t(pageSize) - 1,
                                                                        std::distance(first_, lines_.end()) - 1));
            current_->setCursor(0);
        }
        break;
    case kDelete:
        if (current_ == lines_.end())
            break;
        if (hasSelection() || std::any_of(lines_.begin(), lines_.end(), [](const auto& l) { return l.hasBlock(); })) {
            deleteBlocks();
        } else if (current_->indexAt(current_->cursor()) < int(current_->text().size())) {
            current_->eraseAtColumn(current_->cursor(), 1);
        } else {
            joinNext(current_);
        }
        break;
    case Key::kBackspace:
        if (current_ == lines_.end())
            break;
        if (hasSelection() || std::any_of(lines_.begin(), lines_.end(), [](const auto& l) { return l.hasBlock(); })) {
            deleteBlocks();
        } else if (const int index = current_->indexAt(current_->cursor()); index > 0) {
            current_->eraseAt(index - 1, 1);
            current_->setCursor(current_->columnOf(index - 1));
        } else if (current_ != lines_.begin()) {
            const Line previous = std::prev(current_);
            previous->setCursor(previous->pixelWidth());
            joinNext(previous);
        }
        break;
    case Key::kUp:
    case Key::kDown:
        moveVertical(key == Key::kUp);
        break;
    case Key::kLeft:
        clearBlocks();
        if (current_ == lines_.end())
            break;
        if (current_->cursor() == 0 && current_ != lines_.begin()) {
            current_ = std::prev(current_);
            current_->setCursor(current_->pixelWidth());
            scrollToCurrent();
        } else {
            current_->cursorLeft();
        }
        break;
    case Key::kRight:
        clearBlocks();
        if (current_ == lines_.end())
            break;
        if (current_->cursor() >= current_->pixelWidth() && std::next(current_) != lines_.end()) {
            current_ = std::next(current_);
            current_->setCursor(0);
            scrollToCurrent();
        } else {
            current_->cursorRight();
        }
        break;
    case 173:
    case 174:
    case 180:
    case 181:
    case 182:
    case 183:
        extendBlock(key);
        break;
    default:
        // Escape and every key the box does not handle.
        toParent(Msg::kSpecialKeyDown, key);
        return;
    }
    drawLines();
}

void ScrollableInputBox::toParent(std::uint32_t code, std::uint64_t param)
{
    if (parent != nullptr)
        SendMsg(this, parent, code, param, true);
}

void ScrollableInputBox::BeginEdit(bool keepCursor)
{
    if (editing_)
        return;
    look = 4;
    Paint();
    editing_ = true;
    if (!keepCursor)
        drawCursor(true);
    System::Activate(this, true);
}

void ScrollableInputBox::leave(std::uint8_t newLook)
{
    look = newLook;
    clearBlocks();
    editing_ = false;
    Paint();
}

void ScrollableInputBox::Paint()
{
    if (state == 0)
        return;
    drawEntryFrame(*this);
    flags |= SysFlag::kDrawn;
    drawLines();
}

void ScrollableInputBox::drawCursor(bool on)
{
    if (!on || current_ == lines_.end() || first_ == lines_.end())
        return;
    const int y = current_->y() - first_->y();
    if (y < 0 || y >= int(pageSize) * kLineHeight)
        return;
    HideMouse(this);
    FillArea(this, current_->x() + current_->cursor(), y, 1, kLineHeight, 0);
    ShowMouse();
}

void ScrollableInputBox::drawLines()
{
    if (state == 0 || (flags & SysFlag::kDrawn) == 0)
        return;
    HideMouse(this);
    FillArea(this, 0, 0, clientWidth, clientHeight, fillColour);
    const unsigned colour = look == 7 ? unsigned(disabledColour != 0 ? disabledColour : 4) : unsigned(textColour);
    int shown = 0;
    for (auto line = first_; line != lines_.end() && shown < int(pageSize); ++line, ++shown) {
        const int y = line->y() - first_->y();
        if (line->TextLineWithHighlight::hasBlock()) {
            int x = line->x();
            x += PrintAt(this, x, y, line->before().c_str(), {{1, colour}, {10, 1}});
            x += PrintAt(this, x, y, line->block().c_str(), {{1, 8u}, {3, 10u}, {10, 1}});
            PrintAt(this, x, y, line->after().c_str(), {{1, colour}, {10, 1}});
        } else if (line->blockContinues) {
            PrintAt(this, line->x(), y, line->text().c_str(), {{1, 8u}, {3, 10u}, {10, 1}});
        } else {
            PrintAt(this, line->x(), y, line->text().c_str(), {{1, colour}, {10, 1}});
        }
    }
    ShowMouse();
    drawCursor(editing_);
}

void ScrollableInputBox::OnMessage(System*, std::uint32_t code, std::uint64_t param)
{
    switch (code) {
    case Msg::kKeyDown:
        if (!readOnly && param >= 32 && param < 256)
            typeCharacter(char(param));
        break;
    case Msg::kSpecialKeyDown:
        specialKey(std::uint16_t(param));
        break;
    case Msg::kLButtonDown:
    case Msg::kActivate:
        BeginEdit(false);
        break;
    case Msg::kRButtonDown:
    case Msg::kRButtonUp:
        toParent(code, param);
        break;
    case Msg::kMouseOver:
        if (!editing_) {
            look = 5;
            Paint();
        }
        toParent(Msg::kMouseOver, 0);
        break;
    case Msg::kMouseNotOver:
        leave(6);
        if (parent != nullptr)
            System::Activate(parent, false);
        toParent(Msg::kMouseNotOver, 1);
        break;
    case Msg::kLooseFocus:
        leave(1);
        break;
    case Msg::kSetString:
        SetText(reinterpret_cast<const char*>(std::uintptr_t(param)));
        break;
    case Msg::kRedraw:
        look = isDisabled() ? 7 : uiState().keyboardFocus == this ? 4 : 1;
        Paint();
        break;
    case Msg::kClose:
        Close(this);
        break;
    default:
        break;
    }
}

} // namespace Tovra
