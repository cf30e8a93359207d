/*
 * Runs a control that shows one choice out of a list and lets the user step through the choices or
 * pick one from a drop-down. It is built from a text box for the current row, an arrow button and
 * a floating list view, all owned by the cycle and sending their messages to it. Open creates the
 * parts before it adds the rows, and a change of row goes through show, which keeps current, index
 * and the text in step. Messages arrive in OnMessage, where steps and picks end in a value message
 * to the parent and much of the rest is passed on. Close takes the parts down before the control
 * itself.
 */
#include "tovra/src/core/controls/Cycle.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/controls/TextBox.h"
#include "tovra/src/core/controls/WholeArea.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"

#include <algorithm>
#include <string>

namespace Tovra {

Cycle::Cycle()
{
    width = 100;
    height = 20;
    // Marks the client position as not given, so that defaultClient fills it in during Open.
    clientX = -1;
    clientY = -1;
}

// Defined here because destroying the owned parts needs their complete types, which the includes
// above provide.
Cycle::~Cycle() = default;

bool Cycle::listShown() const
{
    return list_ && list_->listOpen != 0;
}

// A null row, or one not in the list, gives 0, the same as the first row, so the result alone does
// not prove that the row was found.
int Cycle::indexOf(const ListItem* row) const
{
    int i = 0;
    for (const ListItem* r = list_ ? list_->firstItem : nullptr; r != nullptr; r = r->next, ++i)
        if (r == row)
            return i;
    return 0;
}

void Cycle::show(ListItem* row)
{
    current = row;
    index = std::uint8_t(indexOf(row));
    // Before the text box is open, or after it is closed, the new row is just remembered. The
    // message carries a bare pointer into the row's text, or to an empty string when there is no
    // row.
    if (text_ && text_->state != 0)
        SendMsg(this, text_.get(), Msg::kSetString,
                reinterpret_cast<std::uintptr_t>(row != nullptr ? row->text.c_str() : ""), true);
}

bool Cycle::Open(Cycle* c, int list, TagList tags)
{
    Core::TraceScope scope("Cycle::Open");
    // Colours and flags are set before the tags are read, so that a background colour or tab stop
    // tag can override them.
    setFrameColours(*c, 6, 4);
    c->fillColour = widgetColour(5, 8);
    c->textColour = widgetColour(6, 1);
    c->kind = Kind::kCycle;
    c->flags |= SysFlag::kDrawn | SysFlag::kTabStop;
    c->listHeight = 100;
    bool noShow = false;
    const char* choices = nullptr;
    int initial = 0;
    std::uint8_t hotKey = 0;
    if (list == 0) {
        for (const Tag& t : tags) {
            switch (t.tag) {
            case CYT_CHOICES:
                choices = t.pointer<const char>();
                continue;
            case CYT_LISTHEIGHT:
                c->listHeight = std::int16_t(t.value);
                continue;
            case CYT_INDEX:
                initial = int(t.value);
                continue;
            case CTL_SYMBOL:
                c->symbolTag = std::uint32_t(t.value);
                continue;
            case CTL_HOTKEYMSG:
                // The hot key is the first byte of the message; an empty message gives 0, which
                // means no hot key.
                hotKey = std::uint8_t(getMessageText(std::uint32_t(t.value)).c_str()[0]);
                continue;
            default:
                readCommonTag(*c, t, noShow);
                break;
            }
        }
    }
    placeInParent(*c);
    defaultClient(*c, 2);
    c->look = 1;
    c->state = 1;
    Paint(c);
    if (c->id == 0)
        c->id = std::int16_t(NextUniqueId());
    AttachSystem(c);

    // The parts are opened with the cycle's own disabled state, so this is read after its tags.
    const bool disabled = c->isDisabled();
    c->list_ = std::make_unique<ListView>();
    // The list is placed relative to the cycle. At the default 100 by 20, with a client area of 96
    // by 16, it is 96 wide with X 0 and Y 18.
    ListView::Open(c->list_.get(), 0,
                   {{LVT_FLOATING, 1},
                    {CTL_NOSHOW, 1},
                    {LVT_SHOWTITLES, 0},
                    {LVT_PATHLIST, 1},
                    {CTL_PARENT, c},
                    {CTL_OWNER, c},
                    {CTL_DISABLED, disabled},
                    {CTL_WIDTH, c->clientWidth},
                    {CTL_HEIGHT, c->listHeight},
                    {CTL_X, c->clientX - 2},
                    {CTL_Y, c->clientHeight + 2}});
    // The list view is opened inside the cycle but floats over the screen.
    c->list_->Detach();
    c->text_ = std::make_unique<TextBox>();
    // Text and arrow share the client area, the arrow taking a square as wide as the area is high.
    // At 96 by 16 the text box is 80 wide and the arrow starts at 80. Neither is a tab stop, so
    // the focus stays with the cycle.
    TextBox::Open(c->text_.get(), 0,
                  {{CTL_X, 0},
                   {CTL_Y, 0},
                   {CTL_WIDTH, c->clientWidth - c->clientHeight},
                   {CTL_HEIGHT, c->clientHeight},
                   {CTL_PARENTHOVER, 1},
                   {CTL_TABSTOP, 0},
                   {CTL_PARENT, c},
                   {CTL_OWNER, c},
                   {CTL_DISABLED, disabled}});
    c->arrow_ = std::make_unique<Button>();
    Button::Open(c->arrow_.get(), 0,
                 {{CTL_X, c->clientWidth - c->clientHeight},
                  {CTL_Y, 0},
                  {CTL_WIDTH, c->clientHeight},
                  {CTL_HEIGHT, c->clientHeight},
                  {CTL_SYMBOL, 2},
                  {CTL_PARENTHOVER, 1},
                  {CTL_TABSTOP, 0},
                  {CTL_PARENT, c},
                  {CTL_OWNER, c},
                  {CTL_DISABLED, disabled}});

    if (choices != nullptr) {
        const std::string all = choices;
        std::size_t from = 0;
        // The choices are parted by bars, and empty pieces count: A||B gives three rows, and an
        // empty string gives one empty row. Reaching the end of the string is allowed so that a
        // closing bar still adds its empty last row.
        while (from <= all.size()) {
            const std::size_t bar = all.find('|', from);
            const std::string piece = all.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
            ListView::AddItem(c->list_.get(), piece.c_str(), 0);
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
    }
    // A list shorter than the height asked for shrinks to its rows: with a total of 60 and a limit
    // of 100, the height becomes 60 and the client height 42. openDropDown works out both again
    // before it shows the list.
    if (c->list_->totalHeight < c->listHeight) {
        c->list_->height = c->list_->totalHeight;
        c->list_->clientHeight = c->list_->totalHeight - 18;
    }
    if (hotKey != 0)
        System::AddHotKey(c, hotKey, c);
    ListItem* row = c->list_->firstItem;
    // A start index past the end falls back to the first row, and a negative one ends there too
    // because the loop does not run. With no rows, row stays null and show displays an empty text.
    if (initial >= c->list_->itemCount)
        initial = 0;
    for (int i = 0; i < initial && row != nullptr; ++i)
        row = row->next;
    c->show(row);
    initialFocus(*c, true);
    return true;
}

ListItem* Cycle::AddItem(Cycle* c, const char* text)
{
    ListItem* row = ListView::AddItem(c->list_.get(), text, 0);
    // A row that has become the head of the list is shown at once, so a cycle opened without
    // choices gets its text from the first row added.
    if (row != nullptr && row == c->list_->firstItem)
        c->show(row);
    return row;
}

ListItem* Cycle::AddItemMsg(Cycle* c, std::uint32_t messageId)
{
    const std::string text = getMessageText(messageId);
    return AddItem(c, text.c_str());
}

// Unlike step, this sends no value message to the parent, so a screen can set the row without
// hearing back about it.
void Cycle::SetCurrent(Cycle* c, ListItem* row)
{
    if (c->listShown())
        ListView::Hide(c->list_.get());
    c->show(row);
}

void Cycle::Paint(Cycle* c)
{
    // A thin or frameless cycle draws nothing of its own; its parts paint themselves.
    if ((c->flags & (SysFlag::kThinFrame | SysFlag::kNoFrame)) != 0)
        return;
    HideMouse(c);
    WholeArea whole(*c);
    // Look 5 borrows two colours for the frame, which have to be restored before the next paint
    // reads them.
    const std::uint8_t dark = c->outlineColour, light = c->edgeColour1;
    if (c->look == 5) {
        c->outlineColour = 1;
        c->edgeColour1 = 8;
    }
    DrawFrame(c, 0, 0, c->width, c->height, 6);
    c->outlineColour = dark;
    c->edgeColour1 = light;
    ShowMouse();
}

void Cycle::openDropDown()
{
    ListView& lv = *list_;
    int tallest = 0;
    for (const ListItem* r = lv.firstItem; r != nullptr; r = r->next)
        tallest = std::max<int>(tallest, r->height);
    // One extra row's height is allowed for, up to listHeight. With a total of 60, a tallest row
    // of 12, a limit of 100 and clientY 2, the client height is 72 and the height 76; a total of
    // 120 is held to 100 and 104.
    lv.clientHeight = std::min<int>(listHeight, lv.totalHeight + tallest);
    lv.height = lv.clientHeight + 2 * clientY;
    ListView::Show(&lv);
}

// Stepping wraps at both ends, and with no current row it starts from the first or the last. The
// parent gets the new index, either posted to the queue or sent directly as queued says; an empty
// list reports nothing.
void Cycle::step(bool forward, bool queued)
{
    if (list_->firstItem == nullptr)
        return;
    ListItem* row = current;
    if (forward)
        row = (row != nullptr && row->next != nullptr) ? row->next : list_->firstItem;
    else
        row = (row != nullptr && row->previous != nullptr) ? row->previous : list_->lastItem;
    show(row);
    if (parent == nullptr)
        return;
    if (queued)
        PostMsg(this, parent, Msg::kValue, index);
    else
        SendMsg(this, parent, Msg::kValue, index, true);
}

void Cycle::Close(Cycle* c)
{
    Core::TraceScope scope("Cycle::Close");
    if (c->list_) {
        if (c->list_->state != 0)
            ListView::Close(c->list_.get());
        c->list_.reset();
    }
    if (c->text_) {
        TextBox::Close(c->text_.get());
        c->text_.reset();
    }
    if (c->arrow_) {
        Button::Close(c->arrow_.get());
        c->arrow_.reset();
    }
    // current pointed to a row of the list that has just been released, so it must not outlive it.
    c->current = nullptr;
    FlushMessages(c, 0);
    if (uiState().keyboardFocus == c)
        uiState().keyboardFocus = nullptr;
    closeControl(*c);
}

void Cycle::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    // Closing comes before the disabled test, so that a disabled cycle can still be closed; other
    // messages to it are dropped.
    if (code == Msg::kClose) {
        Close(this);
        return;
    }
    if (isDisabled())
        return;
    // Forwards the message unchanged but with the cycle as sender, so the parent does not see the
    // inner parts.
    const auto toParent = [&]() {
        if (parent != nullptr)
            SendMsg(this, parent, code, param, true);
    };
    switch (code) {
    case Msg::kLButtonDown:
    case Msg::kRButtonDown:
        if (param != 0) {
            look = 4;
            pressed = 1;
            Paint(this);
        }
        break;
    case Msg::kLButtonUp: {
        look = 5;
        Paint(this);
        const Button* a = arrow_.get();
        const int px = inputState().pointerX, py = inputState().pointerY;
        // The pointer is compared with the arrow's rectangle, whose right and bottom edges are
        // outside. A release on the arrow is replayed as the arrow's own button message; anywhere
        // else on the cycle it steps forward.
        if (a != nullptr && px >= a->x && px < a->x + a->width && py >= a->y && py < a->y + a->height) {
            OnMessage(arrow_.get(), Msg::kButtonUp, 1);
        } else {
            pressed = 0;
            step(true, false);
        }
        break;
    }
    case Msg::kRButtonUp:
        pressed = 0;
        step(false, true);
        break;
    case Msg::kSpecialKeyDown:
        switch (param) {
        case Key::kLeft:
            step(false, true);
            break;
        case Key::kRight:
            step(true, false);
            break;
        case Key::kEnter:
        case Key::kDown:
            // A key that comes from the list itself does not open it again, and neither does one
            // pressed while the list is shown.
            if (sender != list_.get() && !listShown())
                openDropDown();
            break;
        case Key::kEscape:
            // Escape closes an open list first; the parent gets the key when there was no list to
            // close.
            if (listShown())
                ListView::Hide(list_.get());
            else
                toParent();
            break;
        default:
            toParent();
            break;
        }
        break;
    case Msg::kButtonUp:
        // The arrow's message is used up here even while the list is shown; a button message from
        // another sender goes to the parent.
        if (sender == arrow_.get() && !listShown()) {
            arrow_->look = 1;
            Button::Paint(arrow_.get());
            openDropDown();
        } else if (sender != arrow_.get()) {
            toParent();
        }
        break;
    case Msg::kSelectItem:
        if (sender == list_.get()) {
            // The parameter carries the picked row as a pointer. The list is hidden before the
            // parent hears of the pick, and a null row closes it without changing the choice.
            ListItem* row = reinterpret_cast<ListItem*>(std::uintptr_t(param));
            if (listShown())
                ListView::Hide(list_.get());
            if (row != nullptr) {
                show(row);
                if (parent != nullptr)
                    SendMsg(this, parent, Msg::kValue, index, true);
            }
        } else {
            toParent();
        }
        break;
    case Msg::kMouseOver:
        // Coming back over the cycle while it is still pressed restores the pressed look.
        look = pressed ? 4 : 5;
        Paint(this);
        if (parent != nullptr)
            SendMsg(this, parent, Msg::kMouseOver, 1, true);
        uiState().keyboardFocus = this;
        break;
    case Msg::kMouseNotOver:
        look = 6;
        Paint(this);
        if (parent != nullptr)
            SendMsg(this, parent, Msg::kMouseNotOver, 1, true);
        break;
    case Msg::kSetTitle: {
        const char* t = reinterpret_cast<const char*>(std::uintptr_t(param));
        const std::string text = t != nullptr ? t : "";
        // The title is cut to leave room for the terminating zero, which copy does not write; a
        // null title clears it.
        const std::size_t n = std::min(text.size(), sizeof(title) - 1);
        text.copy(title, n);
        title[n] = 0;
        Paint(this);
        break;
    }
    case Msg::kRedraw:
        look = isDisabled() ? 7 : 1;
        Paint(this);
        break;
    default:
        toParent();
        break;
    }
}

} // namespace Tovra
