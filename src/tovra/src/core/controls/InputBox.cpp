/*
 * Runs a one-line text field, from its tag list through typing to the closing of its area.
 * OnMessage takes the messages and hands characters to typeCharacter, other keys to specialKey and
 * a loss of pointer or focus to leave. These change the text, the cursor and the marked block,
 * then redraw through drawText. Open must come first, since painting does nothing while state is
 * 0, and drawText also waits until Paint has drawn the frame. The parent hears of keys and
 * finished edits through toParent, with saved_ as the text that an edit is compared with.
 */
#include "tovra/src/core/controls/InputBox.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/WholeArea.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Tovra {

namespace {

inline constexpr std::uint16_t kHome = 146;
inline constexpr std::uint16_t kEnd = 147;
inline constexpr std::uint16_t kPageUp = 148;
inline constexpr std::uint16_t kPageDown = 149;
inline constexpr std::uint16_t kDelete = 151;
inline constexpr std::uint16_t kMarkToStart = 173;
inline constexpr std::uint16_t kMarkToEnd = 174;
inline constexpr std::uint16_t kMarkLeft = 182;
inline constexpr std::uint16_t kMarkRight = 183;

inline constexpr std::uint8_t kBlockBackground = 10;
inline constexpr std::uint8_t kBlockText = 8;

} // namespace

InputBox::InputBox()
{
    width = 100;
    height = 100;
    clientX = -1;
    clientY = -1;
}

InputBox::~InputBox()
{
    // Close with keepArea detaches the box without calling closeControl. A box that Open never
    // reached, or that was closed before, has state 0 and is left alone.
    if (state != 0)
        Close(this, true);
}

// Colours and flags are set before the tags are read, so a common tag can replace them. With a
// non-zero list the tags are not read at all, and the box opens empty with the field values it
// already has.
bool InputBox::Open(InputBox* box, int list, TagList tags)
{
    Core::TraceScope scope("InputBox::Open");
    box->kind = Kind::kInputBox;
    box->flags = 0x2000;
    setFrameColours(*box, 6, 4);
    box->fillColour = widgetColour(6, 8);
    box->textColour = widgetColour(6, 1);
    const char* initial = nullptr;
    bool noShow = false;
    std::uint8_t hotKey = 0;
    if (list == 0) {
        for (const Tag& t : tags) {
            if (readCommonTag(*box, t, noShow))
                continue;
            switch (t.tag) {
            case IBT_MAXCHARS:
                box->maxLength = std::uint16_t(t.value);
                break;
            case IBT_DEFAULT:
                initial = t.pointer<const char>();
                break;
            case IBT_DIGITS:
            case IBT_DIGITS2:
                box->digitsOnly = t.value != 0;
                break;
            case IBT_TEXTCOLOUR:
                box->textColourTag = std::uint8_t(t.value);
                break;
            case IBT_NAMEFILTER:
                box->nameFilter = t.value != 0;
                break;
            case IBT_PASSWORD:
                box->password = t.value != 0;
                break;
            case IBT_FILTER:
                box->filter = t.value != 0;
                break;
            case IBT_ENTERONLEAVE:
                box->reportOnLeave = t.value != 0;
                break;
            case IBT_REFERENCE:
                box->reference = t.pointer<void>();
                break;
            case CTL_HOTKEYMSG:
                hotKey = std::uint8_t(getMessageText(std::uint32_t(t.value)).c_str()[0]);
                break;
            default:
                break;
            }
        }
    }
    // 255 means that no colour was asked for, so the widget colour set above stays.
    if (box->textColourTag != 255)
        box->textColour = std::uint8_t(box->textColourTag);
    placeEntryBox(*box);

    // The text lives in a string of at most the maximum length.
    const std::string text = initial != nullptr ? std::string(initial).substr(0, box->maxLength) : std::string();
    box->text_.reserve(box->maxLength);
    box->text_ = text;
    box->saved_ = text;
    box->measure();
    box->cursor_ = int(text.size());
    box->firstShown_ = 0;
    // From here on the box counts as open. With noShow it is neither painted nor attached, but
    // SetText already works on it and the destructor will close it.
    box->state = 1;
    if (noShow)
        return true;
    box->look = box->isDisabled() ? 7 : 1;
    box->Paint();
    attachEntryBox(*box, hotKey);
    initialFocus(*box, true);
    return true;
}

void InputBox::Close(InputBox* box, bool keepArea)
{
    Core::TraceScope scope("InputBox::Close");
    if (keepArea) {
        box->Detach();
        System::RemoveHotKeys(box);
        forgetObject(box);
        box->state = 0;
    } else {
        closeControl(*box);
    }
    // clear() only sets the length to 0 and may leave the characters in the buffer, so a password
    // is overwritten first, in both copies.
    if (box->password) {
        std::fill(box->text_.begin(), box->text_.end(), '\0');
        std::fill(box->saved_.begin(), box->saved_.end(), '\0');
    }
    box->text_.clear();
    box->saved_.clear();
    box->widths_.clear();
    box->blockActive_ = false;
    box->blockLength_ = 0;
}

// Null counts as an empty text. A text longer than maxLength is refused with false and changes
// nothing. The text is copied first, so the argument may point into text_ itself. Since saved_ is
// set too, the new text becomes the one that later edits are compared with.
bool InputBox::SetText(const char* text, bool redraw)
{
    const std::string value = text != nullptr ? text : "";
    if (value.size() > maxLength)
        return false;
    text_ = value;
    saved_ = value;
    measure();
    cursor_ = blockActive_ ? blockRange().first : int(text_.size());
    firstShown_ = 0;
    scrollToCursor();
    if (redraw && state != 0 && (flags & SysFlag::kDrawn) != 0) {
        FillArea(this, 0, 0, clientWidth, clientHeight, fillColour);
        Paint();
    }
    return true;
}

// An equal text returns true at once and leaves the cursor, the scroll and saved_ as they are.
// Otherwise the result is that of SetText, and a refused text is not painted.
bool InputBox::UpdateText(const char* text, bool redraw)
{
    if (text_ == (text != nullptr ? text : ""))
        return true;
    return SetText(text, false) && (!redraw || (Paint(), true));
}

void InputBox::BeginEdit(std::uint16_t key)
{
    if (!editing_) {
        look = 4;
        cursor_ = int(text_.size());
        scrollToCursor();
        Paint();
        // Editing already, so that the activation keeps the edit look.
        editing_ = true;
        System::Activate(this, true);
    }
    // The key goes the same way as a typed one. While keepText_ is false, it therefore replaces
    // the whole text instead of being added at the end.
    if (key != 0)
        OnMessage(this, Msg::kKeyDown, key);
}

// Returns the character, or 0 for one to be dropped. The name filter drops the listed signs, and
// control codes below 32 and code 127 go in either mode. Codes from 256 up pass here, but
// typeCharacter refuses them later.
std::uint16_t InputBox::Filter(std::uint16_t c) const
{
    if (nameFilter && c < 256 && std::strchr("*?\"<>|+=,;", int(c)) != nullptr)
        return 0;
    if (c >= 256)
        return c;
    return c < 32 || c == 127 ? 0 : c;
}

// Rebuilds widths_ with one entry per byte of text_. It must follow each replacement of the whole
// text, because scrolling, drawing and clicks add up these widths. A password is measured as
// stars, to match what drawText prints.
void InputBox::measure()
{
    widths_.assign(text_.size(), 0);
    for (std::size_t i = 0; i < text_.size(); ++i)
        widths_[i] = CharWidth(this, static_cast<unsigned char>(password ? '*' : text_[i]), &builtinGlyphSet());
}

int InputBox::shownWidth(int from, int to) const
{
    int sum = 0;
    for (int i = std::max(from, 0); i < to && i < int(widths_.size()); ++i)
        sum += widths_[std::size_t(i)];
    return sum;
}

// Moves firstShown_ by whole characters until the cursor is in view. With widths of 6, clientWidth
// 32 and the cursor at 7, the text before it takes 42; firstShown_ rises to 2, where 5 characters
// take 30, which is just clientWidth - 2.
void InputBox::scrollToCursor()
{
    if (cursor_ < firstShown_)
        firstShown_ = cursor_;
    while (firstShown_ < cursor_ && shownWidth(firstShown_, cursor_) > clientWidth - 2)
        ++firstShown_;
}

void InputBox::toParent(std::uint32_t code, std::uint64_t param, bool immediate)
{
    if (parent == nullptr)
        return;
    if (immediate)
        SendMsg(this, parent, code, param, true);
    else
        PostMsg(this, parent, code, std::int32_t(param));
}

int InputBox::compareWithSaved() const
{
    const int c = text_.compare(saved_);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Text and widths are cut together to keep them in step. The caller makes sure that the range lies
// inside the text, and moves the cursor itself.
void InputBox::eraseAt(int index, int count)
{
    text_.erase(std::size_t(index), std::size_t(count));
    widths_.erase(widths_.begin() + index, widths_.begin() + index + count);
}

void InputBox::endBlock()
{
    blockActive_ = false;
    blockLength_ = 0;
}

// Gives the block as a half-open range, whichever way it was marked. Anchor 5 with length -2 gives
// 3 to 5, so characters 3 and 4 are in it.
std::pair<int, int> InputBox::blockRange() const
{
    // A text set since the block was marked may be shorter than it.
    const int size = int(text_.size());
    const int from = std::clamp(std::min(blockAnchor_, blockAnchor_ + blockLength_), 0, size);
    const int to = std::clamp(std::max(blockAnchor_, blockAnchor_ + blockLength_), from, size);
    return {from, to};
}

void InputBox::removeBlock()
{
    const auto [from, to] = blockRange();
    if (blockLength_ != 0)
        eraseAt(from, to - from);
    else
        eraseAt(0, int(text_.size()));
    cursor_ = blockLength_ != 0 ? from : 0;
    endBlock();
    scrollToCursor();
}

// The first call fixes the anchor at the old cursor, so it must run before the cursor moves. Later
// calls move only the other end: from cursor 5 to 4 the length is -1, and a move back to 6 makes
// it 1.
void InputBox::extendBlock(int to)
{
    if (!blockActive_) {
        blockActive_ = true;
        blockAnchor_ = cursor_;
        blockLength_ = 0;
    }
    cursor_ = std::clamp(to, 0, int(text_.size()));
    blockLength_ = cursor_ - blockAnchor_;
    scrollToCursor();
    drawText();
}

void InputBox::typeCharacter(std::uint16_t c)
{
    // keepText_ is false until a character has been accepted or a key such as the left arrow has
    // set it. Until then typing starts a new text in place of the old one.
    if (!keepText_) {
        text_.clear();
        widths_.clear();
        cursor_ = 0;
        firstShown_ = 0;
    }
    editing_ = true;
    if (blockActive_)
        removeBlock();
    if (look != 4)
        look = 4;
    if (filter || nameFilter) {
        c = Filter(c);
        if (c == 0) {
            drawText();
            return;
        }
    }
    const bool accepted = digitsOnly ? ((c >= '0' && c <= '9') || c == ':') : (c >= 1 && c <= 255);
    // The length is tested after the block has been removed, so a full box still takes a character
    // that replaces a block.
    if (text_.size() < maxLength && accepted) {
        const char ch = char(c);
        text_.insert(text_.begin() + cursor_, ch);
        widths_.insert(widths_.begin() + cursor_,
                       CharWidth(this, static_cast<unsigned char>(password ? '*' : ch), &builtinGlyphSet()));
        ++cursor_;
        scrollToCursor();
        drawText();
        keepText_ = true;
        toParent(Msg::kKeyDown, c);
        return;
    }
    drawText();
}

// Ends an edit with Enter: the keys go back to the parent, the text is settled and the parent gets
// kEntered with -1, 0 or 1, the order of the new text against saved_.
void InputBox::endEdit()
{
    if (flags & SysFlag::kThinFrame)
        FillArea(this, -clientX, -clientY, width, height, parent != nullptr ? parent->fillColour : fillColour);
    look = 1;
    uiState().keyboardFocus = parent;
    keepText_ = true;
    if (digitsOnly) {
        std::size_t digits = 0;
        while (digits < text_.size() && text_[digits] >= '0' && text_[digits] <= '9')
            ++digits;
        unsigned long long value = 0;
        // The cap is applied at each digit, so the next step stays below 43 thousand million and
        // cannot overflow 64 bits. A text of "0042" becomes "42", "99999999999" becomes
        // "4294967295", and an empty text becomes "0".
        for (std::size_t i = 0; i < digits; ++i)
            value = std::min<unsigned long long>(value * 10 + unsigned(text_[i] - '0'), 0xFFFFFFFFull);
        text_ = std::to_string(value).substr(0, maxLength);
        measure();
        cursor_ = int(text_.size());
        firstShown_ = 0;
        scrollToCursor();
    }
    const int changed = compareWithSaved();
    entered_ = true;
    endBlock();
    editing_ = false;
    Paint();
    toParent(Msg::kEntered, std::uint64_t(std::int64_t(changed)));
    // saved_ follows only after the parent has been told. If the parent sets another text while it
    // handles kEntered, that one is taken over here.
    saved_ = text_;
}

void InputBox::specialKey(std::uint16_t key)
{
    // Tab and key presses with Alt are left to others and do not touch the text or the block.
    if (key == Key::kTab || inputState().altDown)
        return;
    switch (key) {
    case Key::kEnter:
        if (editing_)
            endEdit();
        else
            BeginEdit(0);
        return;
    case kHome:
        endBlock();
        if (!editing_) {
            // This is posted instead of sent, so the parent handles it later and not inside this
            // call.
            toParent(Msg::kSpecialKeyDown, key, false);
            return;
        }
        cursor_ = 0;
        firstShown_ = 0;
        break;
    case kEnd:
        endBlock();
        if (!editing_) {
            toParent(Msg::kSpecialKeyDown, key, false);
            return;
        }
        cursor_ = int(text_.size());
        // Starting from 0 shows as much of the end of the text as fits, even if the view was
        // scrolled further right before.
        firstShown_ = 0;
        while (firstShown_ < cursor_ && shownWidth(firstShown_, cursor_) > clientWidth - 4)
            ++firstShown_;
        break;
    case kPageUp:
    case kPageDown:
    case Key::kUp:
    case Key::kDown:
        // The parent may use these keys to move on to another entry, so the next typed character
        // starts a new text.
        keepText_ = false;
        entered_ = false;
        toParent(Msg::kSpecialKeyDown, key);
        return;
    case kDelete:
        if (blockActive_)
            removeBlock();
        else if (cursor_ < int(text_.size()))
            eraseAt(cursor_, 1);
        break;
    case Key::kBackspace:
        if (blockActive_) {
            removeBlock();
        } else if (cursor_ > 0) {
            eraseAt(cursor_ - 1, 1);
            --cursor_;
            scrollToCursor();
        }
        break;
    case Key::kLeft:
    case Key::kRight:
        endBlock();
        keepText_ = true;
        cursor_ = std::clamp(cursor_ + (key == Key::kLeft ? -1 : 1), 0, int(text_.size()));
        scrollToCursor();
        break;
    case kMarkToStart:
        // extendBlock draws the text itself, so the marking keys return without the redraw at the
        // end.
        extendBlock(0);
        return;
    case kMarkToEnd:
        extendBlock(int(text_.size()));
        return;
    case kMarkLeft:
        if (cursor_ > 0)
            extendBlock(cursor_ - 1);
        return;
    case kMarkRight:
        if (cursor_ < int(text_.size()))
            extendBlock(cursor_ + 1);
        return;
    default:
        toParent(Msg::kSpecialKeyDown, key);
        return;
    }
    look = 4;
    drawText();
}

// Shared by the pointer leaving and the focus going. reportOnLeave is looked at while editing_
// still holds the old state, so the report goes out only if an edit was under way. Only a lost
// focus makes the next typed character replace the text.
void InputBox::leave(bool focusLost, std::uint64_t param)
{
    FillArea(this, 0, 0, clientWidth, clientHeight, fillColour);
    look = focusLost ? 1 : 6;
    endBlock();
    Paint();
    if (param != 0 && parent != nullptr)
        System::Activate(parent, false);
    if (reportOnLeave && editing_) {
        saved_ = text_;
        keepText_ = true;
        toParent(Msg::kEntered, 0);
    }
    entered_ = false;
    editing_ = false;
    if (focusLost)
        keepText_ = false;
}

void InputBox::Paint()
{
    if (state == 0)
        return;
    drawEntryFrame(*this);
    flags |= SysFlag::kDrawn;
    drawText();
}

void InputBox::drawText()
{
    if (state == 0 || (flags & SysFlag::kDrawn) == 0)
        return;
    HideMouse(this);
    FillArea(this, 0, 0, clientWidth, clientHeight, fillColour);
    const int fh = builtinGlyphSet().height;
    const int y = std::max(0, (clientHeight - fh) / 2);
    const unsigned colour = look == 7 ? unsigned(disabledColour != 0 ? disabledColour : 4) : unsigned(textColour);
    const std::string shown = password ? std::string(text_.size(), '*') : text_;
    // Without a block both ends lie at the end of the text, so the first piece prints the whole
    // text and the other two are empty.
    const auto [blockFrom, blockTo] = blockActive_ ? blockRange() : std::pair{int(text_.size()), int(text_.size())};
    int x = 1;
    // Prints the part of a range that is not scrolled off, and moves x on by its width. For
    // "hello" with firstShown_ 1 and a block from 2 to 4 the three calls print "e", "ll" and "o".
    auto piece = [&](int from, int to, unsigned fg, unsigned bg) {
        from = std::max(from, firstShown_);
        if (to <= from)
            return;
        const std::string part = shown.substr(std::size_t(from), std::size_t(to - from));
        const int w = shownWidth(from, to);
        if (bg != fillColour)
            FillArea(this, x, y, std::min(w, clientWidth - x), fh, std::uint8_t(bg));
        PrintAt(this, x, y, part.c_str(), {{1, fg}, {3, bg}, {5, std::max(0, clientWidth - x)}, {6, 1}, {10, 1}});
        x += w;
    };
    piece(0, blockFrom, colour, fillColour);
    piece(blockFrom, blockTo, kBlockText, kBlockBackground);
    piece(blockTo, int(shown.size()), colour, fillColour);
    if (look == 4) {
        const int cx = 1 + shownWidth(firstShown_, cursor_);
        if (cx < clientWidth)
            FillArea(this, cx, y, 1, fh, 0);
    }
    ShowMouse();
}

void InputBox::OnMessage(System*, std::uint32_t code, std::uint64_t param)
{
    switch (code) {
    case Msg::kKeyDown:
        typeCharacter(std::uint16_t(param));
        break;
    case Msg::kSpecialKeyDown:
        specialKey(std::uint16_t(param));
        break;
    case Msg::kLButtonDown: {
        // A click marks the whole text, or drops the block if there is one. The cursor is placed
        // separately below.
        if (blockActive_) {
            endBlock();
        } else {
            blockActive_ = true;
            blockAnchor_ = 0;
            blockLength_ = int(text_.size());
        }
        look = 4;
        editing_ = true;
        const int px = MouseX(this);
        const int py = MouseY(this);
        if (px < 0 || py < 0 || px >= clientWidth || py >= clientHeight) {
            cursor_ = int(text_.size());
        } else {
            int i = firstShown_;
            int sum = 1;
            // Stops at the character under the pointer and puts the cursor before it. With widths
            // of 6 and px 8, the first ends at 7 and is passed, the second ends at 13, so the
            // cursor is 1.
            while (i < int(text_.size()) && sum + widths_[std::size_t(i)] <= px) {
                sum += widths_[std::size_t(i)];
                ++i;
            }
            cursor_ = i;
        }
        Paint();
        break;
    }
    case Msg::kRButtonDown:
    case Msg::kRButtonUp:
        toParent(code, param);
        break;
    case Msg::kMouseOver:
        if (!editing_) {
            look = 5;
            Paint();
        }
        if (param != 0)
            toParent(Msg::kMouseOver, 0);
        break;
    case Msg::kMouseNotOver:
        leave(false, param);
        if (param != 0)
            toParent(Msg::kMouseNotOver, 1);
        break;
    case Msg::kLooseFocus:
        leave(true, param);
        break;
    case Msg::kActivate:
        BeginEdit(0);
        toParent(Msg::kEntered, std::uint64_t(std::int64_t(compareWithSaved())));
        editing_ = false;
        break;
    case Msg::kSetString:
        SetText(reinterpret_cast<const char*>(std::uintptr_t(param)), true);
        break;
    case Msg::kRedraw:
        // The look is worked out afresh: disabled wins, then the edit look if the box has the
        // keyboard, then the plain one.
        look = isDisabled() ? 7 : uiState().keyboardFocus == this ? 4 : 1;
        Paint();
        break;
    case Msg::kClose:
        Close(this, param != 0);
        break;
    default:
        break;
    }
}

} // namespace Tovra
