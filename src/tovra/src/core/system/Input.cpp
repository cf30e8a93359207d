#include "tovra/src/core/system/Input.h"

#include "Core/Trace.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Events/Event.h"
#include "Gui/Events/EventHandler.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Float.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/System.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace Tovra {

namespace {

struct Tables {
    std::array<std::uint8_t, 256> plain{};
    std::array<std::uint8_t, 256> shift{};
    std::array<std::uint8_t, 256> letter{};
};

const Tables& tables()
{
    static const Tables t = [] {
        Tables k;
        struct Special {
            std::uint8_t scan, plain, shift;
        };
        static const Special kSpecial[] = {
            {0x01, 158, 185}, {0x0E, 152, 179}, {0x0F, 157, 184}, {0x1C, 13, 186},  {0x1D, 128, 171}, {0x2A, 129, 129},
            {0x36, 130, 130}, {0x38, 131, 172}, {0x3A, 132, 132}, {0x45, 145, 145}, {0x47, 146, 173}, {0x48, 153, 180},
            {0x49, 148, 175}, {0x4B, 155, 182}, {0x4D, 156, 183}, {0x4F, 147, 174}, {0x50, 154, 181}, {0x51, 149, 176},
            {0x52, 150, 177}, {0x53, 151, 0},   {0x57, 143, 162}, {0x58, 144, 163}};
        for (const Special& s : kSpecial) {
            k.plain[s.scan] = s.plain;
            k.shift[s.scan] = s.shift;
        }
        for (int i = 0; i < 10; ++i) {
            k.plain[0x3B + i] = std::uint8_t(133 + i);
            k.shift[0x3B + i] = std::uint8_t(159 + i);
        }
        for (int i = 0; i < 3; ++i)
            k.shift[0x54 + i] = std::uint8_t(159 + i);
        for (int i = 0; i < 5; ++i)
            k.shift[0x59 + i] = std::uint8_t(164 + i);
        k.shift[0x87] = 169;
        k.shift[0x88] = 170;
        auto row = [&k](std::uint8_t first, const char* text) {
            for (std::size_t i = 0; text[i] != '\0'; ++i)
                k.letter[std::size_t(first) + i] = std::uint8_t(text[i]);
        };
        for (std::size_t i = 0; i < 256; ++i)
            k.letter[i] = k.plain[i];
        row(0x02, "1234567890-=");
        row(0x10, "qwertyuiop[]");
        row(0x1E, "asdfghjkl;'`");
        row(0x2B, "\\zxcvbnm,./");
        row(0x37, "*");
        row(0x39, " ");
        row(0x4A, "-");
        row(0x4C, "5");
        row(0x4E, "+");
        k.letter[0x86] = 169;
        k.letter[0x87] = 170;
        return k;
    }();
    return t;
}

// The oldest queued event of the handler with an id in [first, last].
std::shared_ptr<Gui::Event> takeOldest(Gui::EventHandler* handler, std::uint32_t first, std::uint32_t last)
{
    auto& entries = Gui::EventQueue::entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->handler == handler && it->event->id >= first && it->event->id <= last) {
            std::shared_ptr<Gui::Event> event = it->event;
            entries.erase(std::next(it).base());
            return event;
        }
    }
    return nullptr;
}

bool tabStop(const System* s)
{
    return (s->flags & (SysFlag::kTabStop | SysFlag::kDisabled)) == SysFlag::kTabStop && s->open;
}

System* root()
{
    return uiState().root;
}

void post(System* target, std::uint32_t code, std::int32_t param, System* sender = nullptr)
{
    PostMsg(sender != nullptr ? sender : root(), target, code, param);
}

void postPointer(System* target, std::uint32_t code, const void* pointer)
{
    SendMsg(uiState().root, target, code, std::uint64_t(reinterpret_cast<std::uintptr_t>(pointer)), false);
}

// The floats under the pointer: hover marks, drags and their reports; false
// when a press outside an open popup dismissed it.
bool dispatchFloats(InputState& in, UiState& ui, int x, int y)
{
    Float* f = FloatAt(x, y);
    Float* dragged = in.draggedFloat;
    if (f == nullptr) {
        if (dragged != nullptr)
            dragged->hovered = 0;
        if (!in.leftDown)
            in.floatArmed = 0;
    } else if (in.leftDown && ui.modalPopup != nullptr && f->owner != ui.modalPopup &&
               (f->owner == nullptr || f->owner->owner != ui.modalPopup)) {
        post(ui.modalPopup, Msg::kLooseFocus, 1);
        return false;
    } else if (!in.leftDown) {
        in.floatArmed = 1;
    }
    if (!in.leftDown) {
        if (dragged != nullptr) {
            dragged->dragging = 0;
            if (dragged->owner != nullptr && dragged->hovered)
                postPointer(dragged->owner, Msg::kFloatSet, f);
            in.draggedFloat = nullptr;
        }
        if (f != nullptr)
            f->hovered = 1;
    } else if (dragged != nullptr && in.floatArmed) {
        if (DragFloatTo(root(), dragged, x, y) && dragged->owner != nullptr)
            postPointer(dragged->owner, Msg::kFloatMoved, dragged);
    } else if (dragged == nullptr && f != nullptr && f->hovered) {
        f->dragging = 1;
        f->grabX = std::int16_t(x - f->x);
        f->grabY = std::int16_t(y - f->y);
        in.draggedFloat = f;
    }
    return true;
}

// The shown tab of the window that holds the object, or null.
System* currentTabOf(System* s)
{
    System* holder = s != nullptr ? s->hotKeyHolder() : nullptr;
    return holder != nullptr ? holder->currentTab() : nullptr;
}

// Tab on the shown tab enters its page at the page's first control.
bool enterTabPage(UiState& ui, System* tab)
{
    System* first = tab->firstPageControl();
    if (first == nullptr || !first->open)
        return false;
    post(tab, Msg::kMouseNotOver, 0);
    ui.pointerTarget = ui.highlighted = ui.selected = first;
    ui.keyboardFocus = first->parent;
    if (first->kind == Kind::kInputBox) {
        ui.keyboardFocus = first;
        post(first, Msg::kLButtonDown, 0);
    } else {
        post(first, Msg::kMouseOver, 0);
    }
    if (first->isControl() && (first->flags & SysFlag::kHoverFocus) == 0)
        ui.lastFocus = first;
    return true;
}

// Tab moves among the enabled Tab stops of the active window's group.
void tabNavigation(bool backward)
{
    UiState& ui = uiState();
    System* holder = ui.activeWindow;
    System* current = ui.selected != nullptr ? ui.selected : holder;
    if (current->kind == Kind::kTab && current == currentTabOf(current) && enterTabPage(ui, current))
        return;
    auto inGroup = [holder](System* s) { return s != holder && s->hotKeyHolder() == holder; };
    System* first = holder->next;
    System* last = holder;
    for (System* s = holder->next; s != nullptr && (s->parent != nullptr); s = s->next)
        last = s;
    if (first == nullptr || last == holder)
        return;
    System* n = current == holder ? (backward ? last : first) : (backward ? current->prev : current->next);
    for (int guard = 0; guard < 4096; ++guard) {
        if (n == nullptr || n == holder || n == last->next)
            n = backward ? last : first;
        if (inGroup(n) && tabStop(n))
            break;
        if (n == current)
            return;
        n = backward ? n->prev : n->next;
    }
    if (n == nullptr || n == current || n->kind == Kind::kWindow)
        return;
    if (System* old = ui.highlighted; old != nullptr && old != n) {
        if (old->kind == Kind::kInputBox) {
            post(old, Msg::kLooseFocus, 1);
            if (old->parent != nullptr && old->parent->kind == Kind::kListView)
                post(old->parent, Msg::kEntered, 1);
        } else {
            post(old, Msg::kMouseNotOver, 1);
        }
    }
    ui.keyboardFocus = n->parent != nullptr && n->parent->isHotKeyHolder() ? n->parent : n;
    System* shownTab = n->kind == Kind::kTab ? currentTabOf(n) : nullptr;
    if (shownTab != nullptr) {
        // Tab onto the tab row comes to the tab whose page is shown.
        n = shownTab;
        post(n, Msg::kLButtonDown, 1);
    } else {
        post(n, Msg::kMouseOver, 0);
    }
    ui.pointerTarget = ui.highlighted = ui.selected = n;
    if ((n->flags & SysFlag::kHoverFocus) == 0)
        ui.lastFocus = n;
    if (n->kind == Kind::kInputBox || n->kind == Kind::kScrollableInputBox) {
        ui.keyboardFocus = n;
        post(n, Msg::kLButtonDown, 0);
        if (n->kind == Kind::kInputBox && n->parent != nullptr && n->parent->kind == Kind::kListView)
            post(n->parent, Msg::kLButtonDown, 0);
    }
}

bool hotKey(InputState& in)
{
    UiState& ui = uiState();
    System* holder = ui.activeWindow;
    if (holder == nullptr || !(in.altDown || holder->kind == Kind::kMenu))
        return false;
    const std::uint8_t letter = letterAt(in.scanCode);
    System* t = nullptr;
    for (HotKey* h = holder->hotKeys; h != nullptr; h = h->next) {
        if (std::uint8_t(std::tolower(h->key)) == letter) {
            t = h->target;
            break;
        }
    }
    if (t == nullptr)
        return false;
    if (t->isDisabled())
        return true;
    if (ui.selected != nullptr && ui.selected != t)
        post(ui.selected, Msg::kMouseNotOver, 1);
    ui.pointerTarget = ui.highlighted = ui.selected = t;
    switch (t->kind) {
    case Kind::kButton:
    case Kind::kCheckBox:
    case Kind::kRadioButton:
        post(t, Msg::kMouseOver, 1);
        post(t, Msg::kLButtonUp, 1);
        break;
    case Kind::kInputBox:
        // One not yet editing (look 4) starts as if pressed and takes the
        // keys; one already editing only takes the highlight.
        if (t->look == 4) {
            post(t, Msg::kMouseOver, 1);
            break;
        }
        [[fallthrough]];
    case Kind::kScrollableInputBox:
        ui.keyboardFocus = t;
        post(t, Msg::kLButtonDown, 1);
        break;
    default:
        post(t, Msg::kMouseOver, 1);
        break;
    }
    return true;
}

void handleKey(const Gui::KeyboardEvent& key)
{
    InputState& in = inputState();
    UiState& ui = uiState();
    in.rawChar = key.character;
    in.scanCode = key.scanCode;
    if (key.modifiers & Gui::Modifier::kCtrl)
        in.rawChar &= 0x1F;
    if (in.rawChar == 3 && in.inputHold == 0) {
        in.ctrlCHit = 1;
        post(root(), Msg::kCntrlC, 1);
        return;
    }
    if (drawState().drawNesting != 0)
        return;
    in.altDown = (key.modifiers & Gui::Modifier::kAlt) ? 1 : 0;
    in.ctrlDown = (key.modifiers & Gui::Modifier::kCtrl) ? 1 : 0;
    in.shiftDown = (key.modifiers & Gui::Modifier::kShift) ? 1 : 0;
    in.capsLock = (key.modifiers & Gui::Modifier::kCapsLock) ? 1 : 0;
    in.numLock = (key.modifiers & Gui::Modifier::kNumLock) ? 1 : 0;
    bool special = false;
    in.keyCode = translateKey(in.rawChar, in.scanCode, key.modifiers, special);
    if (in.scanCode == 0xE0) {
        in.scanCode = 0x1C;
        in.rawChar = 10;
    }
    if (drawState().drawDepth == 0) {
        if (!special && hotKey(in))
            return;
        if (in.scanCode == 0x0F && ui.activeWindow != nullptr) {
            tabNavigation(in.shiftDown != 0);
            return;
        }
        if (in.scanCode == 0x1C || in.rawChar == 32) {
            System* s = ui.selected;
            if (s != nullptr && tabStop(s) && s->kind != Kind::kListView && s->kind != Kind::kCycle &&
                (s->owner == nullptr || s->owner->kind != Kind::kCycle))
                PostMsg(s, s, Msg::kLButtonUp, 1);
        }
        if (special && in.keyCode == Key::kScreenDump) {
            post(root(), Msg::kScreenDump, 1);
            return;
        }
    }
    if (in.scanCode == 1 && ui.modalPopup != nullptr) {
        post(ui.modalPopup, Msg::kLooseFocus, 1);
        return;
    }
    if (ui.keyboardFocus != nullptr)
        PostMsg(ui.keyboardFocus, ui.keyboardFocus, special ? Msg::kSpecialKeyDown : Msg::kKeyDown,
                special ? in.keyCode : in.rawChar);
}

bool inside(const System* s, int px, int py)
{
    return s->x < px && px < s->x + s->width && s->y < py && py < s->y + s->height;
}

bool belongsTo(const System* s, const System* popup)
{
    for (const System* a = s; a != nullptr; a = a->parent)
        if (a == popup || a->owner == popup)
            return true;
    return false;
}

// The outline of a window being dragged follows the pointer on the screen;
// the release moves the window there.
void dragWindow(InputState& in, int x, int y)
{
    System* w = in.movingWindow;
    DrawDragOutline(in.moveX, in.moveY, w);
    if (!in.leftDown) {
        in.moveTargetX = in.moveX;
        in.moveTargetY = in.moveY;
        postPointer(root(), Msg::kMoveWindow, w);
        in.movingWindow = nullptr;
        in.dragArmed = 0;
        return;
    }
    const int nx = in.moveX + x - in.lastPointerX;
    const int ny = in.moveY + y - in.lastPointerY;
    in.moveX = std::int16_t(std::clamp(nx, 0, std::max(kScreenWidth - w->width, 0)));
    in.moveY = std::int16_t(std::clamp(ny, 0, std::max(kScreenHeight - w->height, 0)));
    in.lastPointerX = std::int16_t(x);
    in.lastPointerY = std::int16_t(y);
    DrawDragOutline(in.moveX, in.moveY, w);
}

// A press on the title bar of the active movable window starts its drag
// when the pointer came there with the button up.
void armWindowDrag(InputState& in, UiState& ui, System* hit, int x, int y)
{
    if (hit == nullptr || hit != ui.activeWindow || (hit->flags & SysFlag::kMovable) == 0 ||
        y >= hit->y + hit->titleHeight) {
        in.dragArmed = 0;
        return;
    }
    if (!in.leftDown) {
        in.dragArmed = 1;
    } else if (in.dragArmed) {
        in.movingWindow = hit;
        in.moveX = std::int16_t(hit->x);
        in.moveY = std::int16_t(hit->y);
        in.lastPointerX = std::int16_t(x);
        in.lastPointerY = std::int16_t(y);
        DrawDragOutline(in.moveX, in.moveY, hit);
    }
}

// Raw terminal input for a run without a screen.
int readConsoleByte()
{
    unsigned char c = 0;
    return ::read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

} // namespace

InputState& inputState()
{
    static InputState state;
    return state;
}

bool& displayOff()
{
    static bool off = false;
    return off;
}

std::uint8_t plainKeyCode(std::uint8_t scanCode)
{
    return tables().plain[scanCode];
}

std::uint8_t shiftKeyCode(std::uint8_t scanCode)
{
    return tables().shift[scanCode];
}

std::uint8_t letterAt(std::uint8_t scanCode)
{
    return tables().letter[scanCode];
}

std::uint16_t translateKey(std::uint16_t character, std::uint8_t scanCode, std::uint8_t modifiers, bool& special)
{
    if (modifiers & Gui::Modifier::kCtrl)
        character &= 0x1F;
    if (scanCode == 0xE0) {
        scanCode = 0x1C;
        character = 10;
    }
    std::uint16_t code = (modifiers & Gui::Modifier::kShift) ? shiftKeyCode(scanCode) : plainKeyCode(scanCode);
    if ((modifiers & Gui::Modifier::kNumLock) && ((character >= '0' && character <= '9') || character == '.'))
        code = 0;
    special = code != 0;
    return special ? code : character;
}

void PumpGraphics()
{
    if (!displayOff() && Gui::Desktop::instance() != nullptr)
        Gui::pollGraphicsDevice();
    InputState& in = inputState();
    if (in.quitRequest != 1)
        return;
    in.quitRequest = 2;
    try {
        askReallyQuit();
    } catch (...) {
        in.quitRequest = 0;
        throw;
    }
    in.quitRequest = 0;
}

void PollInput()
{
    PumpGraphics();
    UpdateScreen();
    Gui::Desktop* desktop = Gui::Desktop::instance();
    if (desktop == nullptr)
        return;
    InputState& in = inputState();
    if (auto e = takeOldest(desktop, Gui::EventId::kMouseMove, Gui::EventId::kMouseUp)) {
        const auto& m = static_cast<const Gui::MouseEvent&>(*e);
        if (m.id == Gui::EventId::kMouseDown)
            in.leftDown = 1;
        else if (m.id == Gui::EventId::kMouseUp)
            in.leftDown = 0;
        HandlePointer(0, m.x, m.y);
    }
    if (auto e = takeOldest(desktop, Gui::EventId::kKey, Gui::EventId::kKey))
        handleKey(static_cast<const Gui::KeyboardEvent&>(*e));
}

std::uint16_t PollKey()
{
    PollInput();
    return inputState().keyCode;
}

std::uint16_t WaitKey()
{
    InputState& in = inputState();
    if (uiState().root != nullptr) {
        while ((PollKey() & 0xFF) == 0)
            Delay(10);
        const std::uint16_t key = in.keyCode & 0xFF;
        in.keyCode = 0;
        return key;
    }
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    int c = readConsoleByte();
    std::uint16_t key = 27;
    if (c >= 0)
        key = std::uint16_t(c);
    if (c == 27 && terminal) {
        // An Esc sequence: the extended key's scan code plus 256.
        termios quick{};
        ::tcgetattr(STDIN_FILENO, &quick);
        quick.c_cc[VMIN] = 0;
        quick.c_cc[VTIME] = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quick);
        if (readConsoleByte() == '[') {
            static const std::pair<char, std::uint8_t> kArrows[] = {{'A', 0x48}, {'B', 0x50}, {'C', 0x4D},
                                                                    {'D', 0x4B}, {'H', 0x47}, {'F', 0x4F}};
            const int k = readConsoleByte();
            for (const auto& [letter, scan] : kArrows)
                if (k == letter)
                    key = std::uint16_t(256 + scan);
        }
    }
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return key;
}

void FlushKeyboard()
{
    if (!displayOff() && Gui::Desktop::instance() != nullptr) {
        Gui::pollGraphicsDevice();
        Gui::removeEvents(Gui::Desktop::instance(), Gui::EventId::kKey);
    }
    inputState().keyCode = 0;
}

namespace {
PointerMoveHook pointerMoveHook = nullptr;
} // namespace

PointerMoveHook setPointerMoveHook(PointerMoveHook hook)
{
    const PointerMoveHook previous = pointerMoveHook;
    pointerMoveHook = hook;
    return previous;
}

void HandlePointer(int button, int x, int y)
{
    static bool busy = false;
    if (busy)
        return;
    busy = true;
    struct Reset {
        ~Reset()
        {
            busy = false;
            drawState().pointerParked = 0;
        }
    } reset;
    InputState& in = inputState();
    UiState& ui = uiState();
    // A press or a release is no rest of the pointer: it shows no bubble
    // help, which would hold the click back until the pointer moves.
    static std::uint8_t lastLeft = 0;
    const bool clicked = in.leftDown != lastLeft;
    lastLeft = in.leftDown;
    in.buttonArg = std::uint8_t(button);
    in.pointerX = std::int16_t(x);
    in.pointerY = std::int16_t(y);
    if (pointerMoveHook != nullptr) {
        // Disable requests wait while the sizer drags.
        struct Hold {
            std::uint8_t saved = drawState().redrawHold;
            Hold() { drawState().redrawHold = 1; }
            ~Hold() { drawState().redrawHold = saved; }
        } hold;
        pointerMoveHook();
    }
    if (drawState().pointerHoldDepth != 0)
        return;
    if (!dispatchFloats(in, ui, x, y))
        return;
    if (in.movingWindow != nullptr) {
        dragWindow(in, x, y);
        return;
    }
    if (in.draggedFloat != nullptr) {
        // A control that asked for it loses the input to a foreign float.
        System* s = ui.selected;
        const System* floatOwner = in.draggedFloat->owner;
        if (in.leftDown && s != nullptr && (s->flags & SysFlag::kFloatFocus) != 0 &&
            (floatOwner == nullptr || floatOwner->owner != s))
            post(s, Msg::kLooseFocus, 1);
        return;
    }
    if (in.inputHold != 0)
        return;
    if (ui.leavePopup != nullptr && (ui.activeWindow == nullptr || (ui.activeWindow->flags & SysFlag::kModal) == 0) &&
        !inside(ui.leavePopup, x, y)) {
        post(ui.leavePopup, Msg::kLooseFocus, 1);
        return;
    }
    // Hit test from the top of the list down to a modal window.
    ui.pointerTarget = nullptr;
    System* last = ui.windowList;
    while (last != nullptr && last->next != nullptr)
        last = last->next;
    System* hit = nullptr;
    // A shown popup lies over the controls attached after it.
    const bool overPopup = ui.modalPopup != nullptr && inside(ui.modalPopup, x, y);
    for (System* s = last; s != nullptr; s = s->prev) {
        if (inside(s, x, y) && (s->flags & (SysFlag::kDisabled | SysFlag::kNoPointer)) == 0 &&
            (!overPopup || belongsTo(s, ui.modalPopup))) {
            hit = s;
            break;
        }
        if (s == ui.windowList)
            break;
    }
    // The control a hover-focus control hands the focus back to.
    if (hit != nullptr && hit->isControl() && (hit->flags & SysFlag::kHoverFocus) == 0)
        ui.lastFocus = hit;
    if (ui.modalPopup != nullptr && (hit == nullptr || !belongsTo(hit, ui.modalPopup))) {
        if (in.leftDown) {
            post(ui.modalPopup, Msg::kLooseFocus, 1);
            ui.selected = ui.pointerTarget = ui.highlighted = nullptr;
        }
        return;
    }
    armWindowDrag(in, ui, hit, x, y);
    if (hit != nullptr && !hit->isControl()) {
        if (!in.leftDown)
            ui.leftPressed = nullptr;
        return;
    }
    ui.pointerTarget = hit;
    System* const previous = ui.highlighted;
    // A hover-focus control left gives the focus back to the last focus.
    if (previous != nullptr && previous != hit && (previous->flags & SysFlag::kHoverFocus) != 0) {
        post(previous, Msg::kMouseNotOver, 1);
        if (ui.leftPressed == previous) {
            post(previous, Msg::kRedraw, 1);
            ui.leftPressed = nullptr;
        }
        ui.highlighted = nullptr;
        if (ui.rightPressed == previous)
            ui.rightPressed = nullptr;
        ui.pointerTarget = ui.lastFocus;
        if (ui.lastFocus != nullptr)
            post(ui.lastFocus, Msg::kMouseOver, 1);
    }
    if (hit != nullptr && hit == ui.highlighted && hit->bubbleTimer != nullptr) {
        hit->bubbleTimer->armed = clicked ? 0 : 1;
        hit->bubbleTimer->count = 0;
        if (!clicked)
            post(hit, Msg::kTimer, hit->id);
    } else if (hit != previous && previous != nullptr && previous->bubbleTimer != nullptr) {
        previous->bubbleTimer->armed = 0;
    }
    if (hit != ui.highlighted && !in.leftDown && ui.leftPressed == nullptr) {
        if (ui.highlighted != nullptr && (ui.highlighted->flags & SysFlag::kNoPointer) == 0)
            post(ui.highlighted, Msg::kMouseNotOver, 0, hit);
        ui.highlighted = hit;
        if (hit != nullptr) {
            ui.selected = hit;
            post((hit->flags & SysFlag::kParentHover) && hit->parent ? hit->parent : hit, Msg::kMouseOver, 1);
        }
    }
    if (in.leftDown && hit != nullptr) {
        ui.keyboardFocus = hit;
        if (hit != ui.highlighted && ui.highlighted != nullptr)
            post(ui.highlighted, Msg::kMouseNotOver, 1, hit);
        // An input box or list view takes every press, pressed or not.
        if (ui.leftPressed == nullptr || hit->kind == Kind::kInputBox || hit->kind == Kind::kListView) {
            post(hit, Msg::kLButtonDown, 1);
            ui.leftPressed = hit;
            in.pressShown = true;
        } else if (ui.leftPressed != hit && in.pressShown) {
            post(ui.leftPressed, Msg::kLButtonUp, 0);
            in.pressShown = false;
        } else if (ui.leftPressed == hit && !in.pressShown) {
            post(hit, Msg::kLButtonDown, 1);
            in.pressShown = true;
        }
    } else if (in.leftDown) {
        // A press on no object goes to the focus.
        if (ui.leftPressed == nullptr && ui.keyboardFocus != nullptr) {
            post(ui.keyboardFocus, Msg::kLButtonDown, 0);
            ui.leftPressed = ui.keyboardFocus;
        }
    } else if (ui.leftPressed != nullptr) {
        if (ui.leftPressed == hit)
            post(hit, Msg::kLButtonUp, hit->parent != nullptr ? 1 : 0);
        ui.leftPressed = nullptr;
    }
    if (in.rightDown == 0 && ui.rightPressed != nullptr) {
        post(ui.rightPressed, Msg::kRButtonUp, 1);
        ui.rightPressed = nullptr;
    }
}

void SetInputHold(System* window, std::uint8_t value)
{
    if (drawState().pointerPresent == 0)
        return;
    BeginPointerHold(window);
    inputState().inputHold = value;
    EndPointerHold();
}

std::int16_t MouseX(const System* sys)
{
    if (drawState().pointerPresent == 0)
        return 0;
    return std::int16_t(inputState().pointerX - sys->clientX - sys->x);
}

std::int16_t MouseY(const System* sys)
{
    if (drawState().pointerPresent == 0)
        return 0;
    return std::int16_t(inputState().pointerY - sys->clientY - sys->y);
}

} // namespace Tovra
