/*
 * Maintains the list of open windows and controls, and with it the focus, highlight and hot keys
 * that depend on it. Attach places an object in the list so that children follow their parent, and
 * Detach takes it out and hands the focus on. A modal window moves the list head to itself, which
 * hides earlier windows from walks that start there until it is detached. The shared pointers live
 * in the one UiState, and changes are announced to the objects through SendMsg.
 */
#include "tovra/src/core/system/System.h"

#include "Core/Trace.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"

namespace Tovra {

namespace {

bool isTopLevel(const System* s)
{
    return s->parent == nullptr;
}

// Whether the parent chain of s reaches p.
bool descendsFrom(const System* s, const System* p)
{
    for (const System* a = s->parent; a != nullptr; a = a->parent)
        if (a == p)
            return true;
    return false;
}

} // namespace

UiState& uiState()
{
    static UiState state;
    return state;
}

// Sets the fields back to their defaults without calling Detach, so attached objects keep their
// own open flag and links.
void resetUiState()
{
    uiState() = UiState{};
}

// The search starts at the object itself, so a holder returns itself; null means that no one up
// the parent chain is a holder.
System* System::hotKeyHolder()
{
    for (System* s = this; s != nullptr; s = s->parent)
        if (s->isHotKeyHolder())
            return s;
    return nullptr;
}

// Returns false and changes nothing when the object is already open.
bool System::Attach()
{
    Core::TraceScope scope("System::Attach");
    if (open)
        return false;
    UiState& ui = uiState();
    BeginPointerHold(this);
    if (ui.windowList == nullptr) {
        ui.windowList = this;
        prev = next = groupFirst = groupNext = nullptr;
    } else if (isTopLevel(this)) {
        System* last = ui.windowList;
        System* top = ui.windowList;
        for (System* s = ui.windowList; s != nullptr; s = s->next) {
            last = s;
            if (isTopLevel(s))
                top = s;
        }
        prev = last;
        next = nullptr;
        last->next = this;
        // For top-level windows these two links form a chain of their own: after A, B is attached
        // with groupFirst = A, and A's groupNext becomes B.
        groupFirst = top;
        groupNext = nullptr;
        top->groupNext = this;
    } else {
        // Skips the parent's whole run of descendants. With P, its child a, a's child a1 and then
        // Q in the list, a new child of P goes between a1 and Q.
        System* p = parent;
        System* d = p;
        while (d->next != nullptr && descendsFrom(d->next, p))
            d = d->next;
        next = d->next;
        prev = d;
        d->next = this;
        if (next != nullptr)
            next->prev = this;
        System* group = isTopLevel(p) ? p : p->groupFirst;
        groupFirst = group;
        groupNext = group != nullptr ? group->groupNext : nullptr;
    }
    // The window was appended last, so making it the head cuts off all earlier ones. They stay
    // linked through prev, and savedListHead lets Detach bring them back.
    if ((flags & SysFlag::kModal) != 0 && isTopLevel(this)) {
        savedListHead = ui.windowList;
        ui.windowList = this;
        if (ui.pointerTarget != nullptr)
            SendMsg(this, ui.pointerTarget, Msg::kMouseNotOver, 1, true);
        ui.pointerTarget = ui.highlighted = ui.selected = nullptr;
    }
    open = 1;
    EndPointerHold();
    return true;
}

bool AttachSystem(System* sys)
{
    sys->Attach();
    return true;
}

bool System::Detach()
{
    Core::TraceScope scope("System::Detach");
    if (!open)
        return false;
    UiState& ui = uiState();
    ++drawState().pointerHoldDepth;
    const bool top = isTopLevel(this);
    // The old head must be back before unlinking, since the code below compares and walks from it.
    if ((flags & SysFlag::kModal) != 0 && top)
        ui.windowList = savedListHead;
    if (prev != nullptr)
        prev->next = next;
    else if (ui.windowList == this)
        ui.windowList = next;
    if (next != nullptr)
        next->prev = prev;
    if (top) {
        // The whole list, also what a modal window cut off.
        System* first = ui.windowList;
        while (first != nullptr && first->prev != nullptr)
            first = first->prev;
        // Closes the gap in the chain of top-level windows: when B leaves A, B, C, then C's
        // groupFirst becomes A and A's groupNext becomes C.
        for (System* s = first; s != nullptr; s = s->next) {
            if (s->groupFirst == this)
                s->groupFirst = groupFirst;
            if (s->groupNext == this)
                s->groupNext = groupNext;
        }
    }
    prev = next = groupFirst = groupNext = nullptr;
    if (ui.keyboardFocus == this || ui.activeWindow == this) {
        if (ui.windowList == nullptr) {
            ui.activeWindow = nullptr;
            ui.keyboardFocus = nullptr;
            ui.pointerTarget = ui.highlighted = ui.selected = nullptr;
        } else {
            // Follows groupNext to the last top-level window, which takes the focus. If that one
            // is modal, it becomes the list head again.
            System* w = ui.windowList;
            while (w->groupNext != nullptr)
                w = w->groupNext;
            ui.keyboardFocus = w;
            ui.activeWindow = w->parent != nullptr ? w->parent : w;
            if ((w->flags & SysFlag::kModal) != 0 && top) {
                ui.windowList = w;
                ui.pointerTarget = ui.highlighted = ui.selected = nullptr;
            }
        }
    }
    open = 0;
    --drawState().pointerHoldDepth;
    return true;
}

// Makes the nearest hot key holder at or above sys the active window, or the topmost parent if
// there is none. With select, the old selection is told first that the pointer left, then sys
// takes focus, highlight and selection together.
bool System::Activate(System* sys, bool select)
{
    UiState& ui = uiState();
    if (sys->isControl())
        ui.keyboardFocus = sys;
    System* old = ui.activeWindow;
    if (old != nullptr && old != sys && sys->kind == Kind::kWindow) {
        // Cleared before the message, so the old window's handler no longer finds itself active.
        ui.activeWindow = nullptr;
        if (old->kind == Kind::kWindow && old->open)
            SendMsg(sys, old, Msg::kSetTitle, reinterpret_cast<std::uintptr_t>(old->title), true);
    }
    ui.activeWindow = sys;
    while (!ui.activeWindow->isHotKeyHolder() && ui.activeWindow->parent != nullptr)
        ui.activeWindow = ui.activeWindow->parent;
    if (old != nullptr && (old->flags & SysFlag::kTitleBar) != 0 && ui.keyboardFocus != nullptr &&
        ui.keyboardFocus->kind == Kind::kWindow && old->open)
        SendMsg(sys, old, Msg::kSetTitle, reinterpret_cast<std::uintptr_t>(old->title), true);
    if (select) {
        if (ui.selected != nullptr && ui.selected != sys)
            SendMsg(sys, ui.selected, Msg::kMouseNotOver, 1, true);
        ui.keyboardFocus = ui.highlighted = ui.pointerTarget = ui.selected = sys;
        SendMsg(sys, sys, Msg::kMouseOver, 1, true);
    }
    return true;
}

// Stores the key at the nearest holder, not at sys. A key already in that holder's list is
// refused, and a null target means sys itself.
bool System::AddHotKey(System* sys, std::uint8_t key, System* target)
{
    System* holder = sys != nullptr ? sys->hotKeyHolder() : nullptr;
    if (holder == nullptr)
        return false;
    HotKey** tail = &holder->hotKeys;
    for (; *tail != nullptr; tail = &(*tail)->next)
        if ((*tail)->key == key)
            return false;
    *tail = new HotKey{nullptr, key, target != nullptr ? target : sys};
    return true;
}

// A holder loses its whole list. Any other object loses only the entries that target it, whoever
// added them.
void System::RemoveHotKeys(System* sys)
{
    if (sys == nullptr)
        return;
    if (sys->isHotKeyHolder()) {
        for (HotKey* h = sys->hotKeys; h != nullptr;) {
            HotKey* n = h->next;
            delete h;
            h = n;
        }
        sys->hotKeys = nullptr;
        return;
    }
    System* holder = sys->hotKeyHolder();
    if (holder == nullptr)
        return;
    for (HotKey** h = &holder->hotKeys; *h != nullptr;) {
        if ((*h)->target == sys) {
            HotKey* gone = *h;
            *h = gone->next;
            delete gone;
        } else {
            h = &(*h)->next;
        }
    }
}

// While redrawHold is set nothing changes, not even the flag. The redraw is queued, so it happens
// when the message is processed.
void System::Disable(System* sys)
{
    if (sys->isDisabled() || drawState().redrawHold)
        return;
    sys->look = 7;
    sys->flags |= SysFlag::kDisabled;
    SendMsg(sys, sys, Msg::kRedraw, 1, false);
}

void System::Enable(System* sys)
{
    if (!sys->isDisabled())
        return;
    sys->look = 1;
    sys->flags &= ~SysFlag::kDisabled;
    SendMsg(sys, sys, Msg::kRedraw, 1, false);
}

// The handler is called directly, without SendMsg's test for open. Messages still queued for the
// object and its direct children are then dropped.
void ClearHighlight()
{
    UiState& ui = uiState();
    if (ui.highlighted != nullptr) {
        System* h = ui.highlighted;
        h->OnMessage(h, Msg::kMouseNotOver, 1);
        FlushMessages(h, 0);
        if (ui.lastFocus == h)
            ui.lastFocus = nullptr;
    }
    ui.highlighted = ui.pointerTarget = nullptr;
    ui.leftPressed = ui.rightPressed = nullptr;
}

// The counter holds the last number given out. The result has 16 bits, so numbers repeat after
// 65536 calls at the latest.
std::uint16_t NextUniqueId()
{
    return ++uiState().uniqueId;
}

} // namespace Tovra
