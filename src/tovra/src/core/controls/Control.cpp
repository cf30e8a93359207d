/*
 * Supplies the steps that controls share when they open, draw their frames, take the focus and
 * close. A control reads its tags first, then turns its position into the parent's coordinates and
 * fills in its client area, is attached, and may then claim the initial focus; closing undoes this
 * and clears the shared UI state of pointers to it. The colour lookups serve the same controls,
 * and the groups at the end keep one check box or radio button chosen by unchecking the others.
 */
#include "tovra/src/core/controls/Control.h"

#include "tovra/src/core/controls/CheckBox.h"
#include "tovra/src/core/controls/RadioButton.h"
#include "tovra/src/core/controls/WholeArea.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Tovra {

namespace {

const std::vector<std::vector<std::uint8_t>>& colourTable()
{
    static const std::vector<std::vector<std::uint8_t>> kGroups = {
        // #7, the face of windows and tabs, is 4.
        {8, 1, 3, 4, 8, 4, 4},
        {0, 1, 3, 4, 7, 5},
        {0, 8, 5, 4, 1, 3, 4, 15, 5},
        {0, 5, 4, 1, 3, 4, 7, 5},
        {0, 7, 5, 1, 3, 4, 8, 15},
        {0, 15, 5, 1, 3, 4, 7, 15},
        {0, 15, 5, 1, 2, 4, 7, 5},
        {0, 15, 5, 1, 3, 4, 7, 3},
        {0, 5, 4, 1, 3, 4, 7, 4},
        {0, 5, 4, 1, 3, 4, 7},
        {0, 15, 4, 1, 3, 4, 15, 11, 10, 10, 3, 5},
        {0, 15, 5, 3, 1, 3, 4, 7},
    };
    return kGroups;
}

} // namespace

// Both arguments count from 1, and a group or entry outside the table gives 0. Group 2 has six
// entries, so its entry 8 starts as index 7, loses 6 and lands on index 1 of group 3, which is 8.
std::uint8_t widgetColour(int group, int entry)
{
    const auto& t = colourTable();
    if (group < 1 || group > int(t.size()))
        return 0;
    // Entries past a group's end continue into the next group.
    int index = entry - 1;
    std::size_t at = std::size_t(group - 1);
    while (index >= int(t[at].size()) && at + 1 < t.size()) {
        index -= int(t[at].size());
        ++at;
    }
    // The loop stops at the last group, so the index can still be too large here; entry 0 arrives
    // as -1.
    return index >= 0 && index < int(t[at].size()) ? t[at][std::size_t(index)] : 0;
}

// Takes four neighbouring entries in the order outline, first edge, corner, second edge. Group 6
// from entry 4, as Cycle asks for, gives 1, 3, 4 and 7.
void setFrameColours(System& s, int group, int first)
{
    s.outlineColour = widgetColour(group, first);
    s.edgeColour1 = widgetColour(group, first + 1);
    s.cornerColour = widgetColour(group, first + 2);
    s.edgeColour2 = widgetColour(group, first + 3);
}

// A tag that is not given leaves its field alone, so a control sets its defaults before it reads
// the tags. False hands the tag back to the caller as not handled, and noShow is written by its
// own tag alone.
bool readCommonTag(System& c, const Tag& t, bool& noShow)
{
    switch (t.tag) {
    case CTL_WIDTH:
        c.width = std::uint16_t(t.value);
        return true;
    case CTL_HEIGHT:
        c.height = std::uint16_t(t.value);
        return true;
    case CTL_X:
        c.x = std::int16_t(t.value);
        return true;
    case CTL_Y:
        c.y = std::int16_t(t.value);
        return true;
    case CTL_PARENT:
        c.parent = t.pointer<System>();
        return true;
    case CTL_TITLEMSG:
        std::snprintf(c.title, sizeof c.title, "%s", getMessageText(std::uint32_t(t.value)).c_str());
        return true;
    case CTL_CLIENTX:
        c.clientX = std::int16_t(t.value);
        return true;
    case CTL_CLIENTY:
        c.clientY = std::int16_t(t.value);
        return true;
    case CTL_CLIENTW:
        c.clientWidth = std::uint16_t(t.value);
        return true;
    case CTL_CLIENTH:
        c.clientHeight = std::uint16_t(t.value);
        return true;
    case CTL_THINFRAME:
        // A zero value leaves the flag as it is instead of clearing it; the other flag tags that
        // set a bit work the same way.
        if (t.value != 0)
            c.flags |= SysFlag::kThinFrame;
        return true;
    case CTL_DISABLED:
        if (t.value != 0)
            c.flags |= SysFlag::kDisabled;
        return true;
    case CTL_NOSHOW:
        noShow = t.value != 0;
        return true;
    case CTL_NOPOINTER:
        if (t.value != 0)
            c.flags |= SysFlag::kNoPointer;
        return true;
    case CTL_ID:
        c.id = std::int16_t(t.value);
        return true;
    case CTL_BGCOLOUR:
        c.fillColour = std::uint8_t(t.value);
        return true;
    case CTL_PARENTHOVER:
        if (t.value != 0)
            c.flags |= SysFlag::kParentHover;
        return true;
    case CTL_TABSTOP:
        // This tag works the other way round: it can take the tab stop away but not grant it, so
        // the control must have set the flag before reading its tags.
        if (t.value == 0)
            c.flags &= ~SysFlag::kTabStop;
        return true;
    case CTL_NOFRAME:
        if (t.value != 0)
            c.flags |= SysFlag::kNoFrame;
        return true;
    case CTL_HELPMSG: {
        const std::string text = getMessageText(std::uint32_t(t.value));
        // The control owns this copy. The previous text is freed first in case the tag comes
        // twice, and an empty message leaves the pointer null; closeControl frees the last one.
        delete[] c.bubbleText;
        c.bubbleText = nullptr;
        if (!text.empty()) {
            c.bubbleText = new char[text.size() + 1];
            std::memcpy(c.bubbleText, text.c_str(), text.size() + 1);
        }
        return true;
    }
    case CTL_OWNER:
        c.owner = t.pointer<System>();
        return true;
    case CTL_GROUP:
        c.data = t.pointer<void>();
        return true;
    case CTL_USERVALUE:
        c.dataValue = std::uint32_t(t.value);
        return true;
    case CTL_TITLE:
        // A null title is replaced by an empty one because formatting a null string is undefined;
        // snprintf cuts a long title to the buffer and terminates it.
        std::snprintf(c.title, sizeof c.title, "%s", t.pointer<const char>() != nullptr ? t.pointer<const char>() : "");
        return true;
    default:
        return false;
    }
}

// Run this once per opening, after the tags, since a second call would add the parent's offset
// again. With the parent at x 100 and its clientX at 2, a control given x 10 ends at 112.
void placeInParent(System& c)
{
    if (c.parent != nullptr) {
        c.x += c.parent->x + c.parent->clientX;
        c.y += c.parent->y + c.parent->clientY;
    }
}

// A client position of -1 and a client size of 0 stand for values not given. With an inset of 2, a
// control of 100 by 20 gets a client area of 96 by 16 at 2, 2.
void defaultClient(System& c, int inset)
{
    if (c.clientX == -1)
        c.clientX = inset;
    if (c.clientY == -1)
        c.clientY = inset;
    if (c.clientWidth == 0)
        c.clientWidth = c.width - 2 * inset;
    if (c.clientHeight == 0)
        c.clientHeight = c.height - 2 * inset;
}

void initialFocus(System& c, bool highlight)
{
    UiState& ui = uiState();
    // The test follows the window's next link, so the control has to be attached before the call;
    // parts whose parent is another control fail it.
    if (c.parent == nullptr || c.parent->kind != Kind::kWindow || c.parent->next != &c)
        return;
    // The control highlighted so far is told before the highlight moves, while ui.highlighted
    // still points to it.
    if (ui.highlighted != nullptr && ui.highlighted != &c)
        SendMsg(&c, ui.highlighted, Msg::kMouseNotOver, 1, true);
    c.look = 5;
    c.OnMessage(&c, Msg::kRedraw, 5);
    ui.pointerTarget = &c;
    // Without highlight, the control still becomes the pointer target.
    if (highlight) {
        ui.highlighted = &c;
        ui.selected = &c;
    }
}

// A closed control may be deleted by its owner, so a pointer left in any of these slots would
// dangle. Besides the three main ones, the last focus, the pressed buttons, the keyboard focus and
// the two popups are cleared.
void forgetObject(const System* object)
{
    UiState& ui = uiState();
    for (System** slot : {&ui.pointerTarget, &ui.highlighted, &ui.selected, &ui.lastFocus, &ui.leftPressed,
                          &ui.rightPressed, &ui.keyboardFocus})
        if (*slot == object)
            *slot = nullptr;
    if (ui.leavePopup == object)
        ui.leavePopup = nullptr;
    if (ui.modalPopup == object)
        ui.modalPopup = nullptr;
}

void focusControl(System& control)
{
    UiState& ui = uiState();
    ui.keyboardFocus = ui.pointerTarget = ui.highlighted = ui.selected = &control;
}

void drawEntryFrame(System& box)
{
    WholeArea whole(box);
    HideMouse(&box);
    const bool thin = (box.flags & SysFlag::kThinFrame) != 0;
    // DrawFrame reads its colours from the box, so looks 4 and 5 borrow 1 and 8 for the frame and
    // the saved pair is restored below.
    const std::uint8_t light = box.edgeColour1, dark = box.outlineColour;
    if (box.look == 4 || box.look == 5) {
        box.outlineColour = 1;
        box.edgeColour1 = 8;
    }
    // A thin box in look 6 gets two nested frames, the inner one a pixel further in; in look 1 it
    // gets none.
    if (box.look == 6 && thin) {
        DrawFrame(&box, 0, 0, box.width, box.height, 5);
        DrawFrame(&box, 1, 1, box.width - 2, box.height - 2, 5);
    } else if (!thin || box.look != 1) {
        DrawFrame(&box, 0, 0, box.width, box.height, 6);
    }
    box.outlineColour = dark;
    box.edgeColour1 = light;
    ShowMouse();
}

void placeEntryBox(System& box)
{
    placeInParent(box);
    defaultClient(box, (box.flags & SysFlag::kThinFrame) ? 1 : 2);
    // An id of 0 means none was given. ControlGroup::Select tells its members apart by id, which
    // is why controls need distinct ones.
    if (box.id == 0)
        box.id = std::int16_t(NextUniqueId());
}

void attachEntryBox(System& box, std::uint8_t hotKey)
{
    if (!AttachSystem(&box))
        raiseInternalError(53007, "Could not add IB to SOL");
    if (hotKey != 0)
        System::AddHotKey(&box, hotKey, &box);
}

// The object itself is not deleted; that stays with its owner. The parent must still exist,
// because its position and colours are read here.
void closeControl(System& c)
{
    c.Detach();
    if (c.parent != nullptr) {
        // The parent's client coordinates of the control's rectangle.
        const int px = c.x - (c.parent->x + c.parent->clientX);
        const int py = c.y - (c.parent->y + c.parent->clientY);
        // This is placeInParent in reverse: x 112 under a parent at 100 with clientX 2 gives 10
        // again. A parent fill colour of 255 means that nothing is painted over the control.
        if (c.parent->fillColour != 255)
            FillArea(c.parent, px, py, c.width, c.height, c.parent->fillColour);
    }
    System::RemoveHotKeys(&c);
    DeleteTimer(&c, c.bubbleTimer);
    c.bubbleTimer = nullptr;
    delete[] c.bubbleText;
    c.bubbleText = nullptr;
    forgetObject(&c);
    c.state = 0;
}

// The upper limit of 10 is the size of members, so a larger capacity is refused before it can
// index past the array.
bool ControlGroup::Add(ControlGroup* g, System* control, int position)
{
    if (g == nullptr || g->capacity < 0 || g->capacity > 10)
        return false;
    if (position == -1) {
        const int at = g->last + 1;
        if (at >= g->capacity)
            return true;
        position = at;
    } else if (position < -1 || position > g->capacity - 1) {
        return false;
    }
    g->members[position] = control;
    // last is the position stored most recently, and an append goes right after it: a control
    // stored at 3 is followed by one at 4.
    g->last = std::int16_t(position);
    return true;
}

// Records the index of the control and unchecks the rest; checking the chosen control itself is
// left to the caller. A last of -1 means that nothing has been added yet.
void ControlGroup::Select(ControlGroup* g, System* control)
{
    if (g == nullptr || g->last == -1 || g->capacity > 10)
        return;
    // The walk covers the whole capacity and skips empty places, since Add can store at a position
    // and leave gaps before it.
    for (int i = 0; i < g->capacity; ++i) {
        System* member = g->members[i];
        if (member == nullptr)
            continue;
        if (member->id == control->id) {
            g->selected = std::int16_t(i);
            continue;
        }
        // Each member is unchecked by its own kind.
        if (member->kind == Kind::kCheckBox)
            CheckBox::SetState(static_cast<CheckBox*>(member), 0, true);
        else if (member->kind == Kind::kRadioButton)
            RadioButton::SetState(static_cast<RadioButton*>(member), 0, true);
    }
}

} // namespace Tovra
