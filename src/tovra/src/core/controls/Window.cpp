/*
 * Opens, paints, moves and closes framed windows directly on the screen. Open saves the screen
 * under the window and its shadow in reserved2, attaches the window and paints it; Close shuts the
 * children, detaches the window and puts the saved screen back. A clientX of -1 marks a closed
 * window, and Open, Close and MoveWindow test it before they act. Frame and title are drawn while
 * the client rectangle is widened to the whole window. Children follow their window in the next
 * list, which Redraw, Close and MoveWindow walk.
 */
#include "tovra/src/core/controls/Window.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/ScrollBar.h"
#include "tovra/src/core/controls/Slider.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Tovra {

namespace {

constexpr std::uint8_t kActiveTitle = 10;

void copyTitle(System& s, const char* text)
{
    // Text longer than the title buffer is cut but still terminated, and null stores an empty
    // title.
    std::snprintf(s.title, sizeof s.title, "%s", text != nullptr ? text : "");
}

// Fits the shadow into what is left of the 640 by 480 screen right of and below the window. With x
// 540, width 96 and shadowSize 8, four columns remain, so shadowWidth becomes 4; a window that
// reaches or passes the edge gets 0. It must run again after a change of position or size, since
// saving, painting and restoring use these widths.
void computeShadow(Window& w)
{
    if (!w.shadowOn) {
        w.shadowWidth = w.shadowHeight = 0;
        w.shadowSize = 0;
        return;
    }
    w.shadowWidth = std::int16_t(std::clamp(640 - (w.x + w.width), 0, int(w.shadowSize)));
    w.shadowHeight = std::int16_t(std::clamp(480 - (w.y + w.height), 0, int(w.shadowSize)));
}

// Runs with the client rectangle set to the whole window (plus shadow).
template <class Body>
void onWholeWindow(Window& w, bool withShadow, Body body)
{
    const int saved[4] = {w.clientX, w.clientY, w.clientWidth, w.clientHeight};
    w.clientX = 0;
    w.clientY = 0;
    w.clientWidth = w.width + (withShadow ? w.shadowWidth : 0);
    w.clientHeight = w.height + (withShadow ? w.shadowHeight : 0);
    body();
    w.clientX = saved[0];
    w.clientY = saved[1];
    w.clientWidth = saved[2];
    w.clientHeight = saved[3];
}

// Expects the client rectangle to be the whole window already. With a titleHeight of 17 the fill
// covers 14 rows from row 2, which leaves the separating line at row 16 alone.
void paintTitleBar(Window& w)
{
    const int h = w.titleHeight;
    const bool active = uiState().activeWindow == &w;
    FillArea(&w, 2, 2, w.width - 4, h - 3, active ? kActiveTitle : w.fillColour);
    if (w.title[0] != '\0') {
        const int fh = builtinGlyphSet().height;
        // A title too wide for the bar in bold goes without bold, and what
        // still does not fit is cut inside the bar.
        const int room = w.width - 8;
        TextStyle bold = defaultStyle() != nullptr ? *defaultStyle() : TextStyle{};
        bold.styleBits |= Style::kBold;
        const bool fits = int(TextExtent(&w, w.title, &bold, 0, 0, false) >> 16) <= room;
        const unsigned style = fits ? Style::kBold | Style::kShadow : Style::kShadow;
        PrintAt(&w, 5, (h - fh) / 2 + 1, w.title, {{1, 7}, {4, style}, {5, unsigned(room)}, {6, 1}});
    }
}

// The strip is read at screen position sx, sy but drawn at wx, wy relative to the window, so both
// pairs must name the same spot. If the screen area cannot be saved, the strip is left out.
void shadeStrip(Window& w, int sx, int sy, int sw, int sh, int wx, int wy)
{
    TvMap* strip = SaveScreenArea(&w, sx, sy, sw, sh);
    if (strip == nullptr)
        return;
    ShadeArea(&w, strip, 0, 0, strip->rowLength, strip->height, 1, nullptr);
    DrawTvMap(&w, wx, wy, strip, nullptr);
    FreeTvMap(&w, strip);
}

// Puts back what lay under the window (and its shadow), or its fill.
void restoreBackground(Window* w)
{
    onWholeWindow(*w, true, [w] {
        if (TvMap* back = w->backMap()) {
            RestoreTvMap(w, back);
            FreeTvMap(w, back);
            // Cleared because the map has just been freed; backMap() would otherwise hand out a
            // dangling pointer.
            w->reserved2 = nullptr;
        } else {
            FillArea(w, 0, 0, w->width + w->shadowWidth, w->height + w->shadowHeight, w->fillColour);
        }
    });
}

} // namespace

Window::Window()
{
    width = 100;
    height = 100;
    clientX = -1;
    clientY = -1;
    clientWidth = 0;
    clientHeight = 0;
}

void Window::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    HandleMessage(this, sender, code, param);
}

void Window::HandleMessage(Window* window, System*, std::uint32_t code, std::uint64_t param)
{
    switch (code) {
    case Msg::kSetTitle:
        // The parameter carries a pointer to the title text, so that text must still exist when
        // the message is handled.
        SetTitle(window, reinterpret_cast<const char*>(std::uintptr_t(param)));
        break;
    case Msg::kRedraw:
        Redraw(window);
        break;
    case Msg::kClose:
        Close(window);
        break;
    default:
        break;
    }
}

bool Window::Open(Window* w, int list, TagList tags)
{
    Core::TraceScope scope("Window::Open");
    if (w->clientX != -1)
        return false;
    w->id = 0;
    w->flags = 0x2001;
    setFrameColours(*w, 2, 2);
    w->fillColour = widgetColour(1, 7);
    w->textColour = widgetColour(2, 1);
    w->highlightColour = 15;
    w->disabledColour = 3;
    w->colourSpare2 = kActiveTitle;
    w->kind = Kind::kWindow;
    int placement = 0;
    // The client values wait in locals because their defaults depend on the final width, height
    // and title height, which later tags may still change.
    int cx = -1, cy = -1, cw = 0, ch = 0;
    if (list == 0) {
        for (const Tag& t : tags) {
            switch (t.tag) {
            case CTL_WIDTH:
                w->width = std::uint16_t(t.value);
                break;
            case CTL_HEIGHT:
                w->height = std::uint16_t(t.value);
                break;
            case CTL_X:
                w->x = std::int16_t(t.value);
                break;
            case CTL_Y:
                w->y = std::int16_t(t.value);
                break;
            case CTL_PARENT:
                w->parent = t.pointer<System>();
                break;
            case CTL_TITLEMSG:
                copyTitle(*w, getMessageText(std::uint32_t(t.value)).c_str());
                w->titleHeight = 17;
                w->flags |= SysFlag::kTitleBar;
                break;
            case CTL_CLIENTX:
                cx = std::int16_t(t.value);
                break;
            case CTL_CLIENTY:
                cy = std::int16_t(t.value);
                break;
            case CTL_CLIENTW:
                cw = std::uint16_t(t.value);
                break;
            case CTL_CLIENTH:
                ch = std::uint16_t(t.value);
                break;
            case WIN_PLACEMENT:
                placement = int(t.value);
                break;
            case WIN_MODAL:
                if (t.value != 0)
                    w->flags |= SysFlag::kModal;
                break;
            case WIN_NOBACKMAP:
                w->noBackMap = t.value != 0 ? 1 : 0;
                break;
            case CTL_PATTERN:
                w->pattern = t.pointer<TvMap>();
                break;
            case CTL_ID:
                w->id = std::int16_t(t.value);
                break;
            case WIN_SHADOW:
                if (t.value == 0)
                    w->shadowOn = 0;
                else
                    w->shadowSize = std::uint8_t(t.value);
                break;
            case WIN_CLEARBG:
                if (t.value != 0)
                    w->fillColour = 255;
                break;
            case WIN_MOVABLE:
                if (t.value != 0)
                    w->flags |= SysFlag::kMovable;
                break;
            case CTL_TITLE:
                copyTitle(*w, t.pointer<const char>());
                w->titleHeight = 17;
                w->flags |= SysFlag::kTitleBar;
                break;
            case WIN_NOFRAME:
                if (t.value == 1)
                    w->flags |= SysFlag::kNoWindowFrame;
                break;
            default:
                break;
            }
        }
    }
    w->flags &= ~1u;
    int x0 = 0, y0 = 0;
    // With a parent, CTL_X and CTL_Y count from the parent's corner. Without one, x0 and y0 stay
    // 0, so placement 1 puts the window in the screen's upper left corner whatever those tags
    // said.
    if (w->parent != nullptr) {
        w->x += w->parent->x;
        w->y += w->parent->y;
        x0 = w->x;
        y0 = w->y;
    }
    switch (placement) {
    case 1:
        w->x = x0;
        w->y = y0;
        break;
    case 2:
        w->x = kScreenWidth - w->width;
        w->y = y0;
        break;
    case 3:
        w->x = x0;
        w->y = kScreenHeight - w->height;
        break;
    case 4:
        w->x = kScreenWidth - w->width;
        w->y = kScreenHeight - w->height;
        break;
    default:
        break;
    }
    ClearHighlight();
    const int th = w->titleHeight;
    // Here -1 and 0 stand for values not given. A 100 by 100 window with a title height of 17 gets
    // a client area of 94 by 78 at 3, 22; without a title it is 94 by 98 at 3, 2.
    w->clientX = cx != -1 ? cx : 3;
    w->clientY = cy != -1 ? cy : (th != 0 ? th + 5 : 2);
    w->clientWidth = cw != 0 ? cw : w->width - 6;
    w->clientHeight = ch != 0 ? ch : (th != 0 ? w->height - th - 5 : w->height - 2);
    computeShadow(*w);
    if (!w->noBackMap) {
        // Must come before Paint, as this copy is what Close puts back. It includes the shadow, so
        // computeShadow has to run first.
        TvMap* back = SaveScreenArea(w, w->x, w->y, w->width + w->shadowWidth, w->height + w->shadowHeight);
        w->reserved2 = back;
    }
    FlushMessages(nullptr, 0);
    if (w->id == 0)
        w->id = std::int16_t(NextUniqueId());
    UiState& ui = uiState();
    if (ui.highlighted != nullptr)
        SendMsg(w, ui.highlighted, Msg::kMouseNotOver, 1, true);
    ui.pointerTarget = ui.highlighted = ui.selected = nullptr;
    AttachSystem(w);
    System::Activate(w, false);
    w->look = 1;
    Paint(w);
    FlushKeyboard();
    SendMsg(w, w, Msg::kOpen, 1, true);
    return true;
}

void Window::Paint(Window* w)
{
    // A frameless window draws nothing at all here, its title, fill and shadow included.
    if (w->flags & SysFlag::kNoWindowFrame)
        return;
    HideMouse(w);
    onWholeWindow(*w, false, [w] {
        DrawFrame(w, 0, 0, w->width, w->height, 0);
        DrawFrame(w, 1, 1, w->width - 2, w->height - 2, 2);
        if (w->pattern != nullptr)
            TileTvMap(w, 2, 2, w->width - 4, w->height - 4, w->pattern, nullptr);
        else if (w->fillColour != 255)
            FillArea(w, 2, 2, w->width - 4, w->height - 4, w->fillColour);
        const int h = w->titleHeight;
        if (h != 0) {
            DrawLine(w, 2, h - 1, w->width - 2, h - 1, w->edgeColour1);
            DrawLine(w, 1, h, w->width - 3, h, w->edgeColour2);
            PlotPixel(w, w->width - 1, h, w->outlineColour);
            PlotPixel(w, w->width - 2, 1, w->cornerColour);
            PlotPixel(w, 1, h - 1, w->cornerColour);
            paintTitleBar(*w);
        }
    });
    if (w->shadowOn) {
        onWholeWindow(*w, true, [w] {
            // The client rectangle takes in the shadow now, because both strips lie beyond the
            // window's edges. The lower strip's width is cut to a multiple of 8, so a window 100
            // wide shades 96 columns.
            const int s = w->shadowSize;
            if (w->shadowWidth > 0)
                shadeStrip(*w, w->x + w->width, w->y + s, std::max<int>(w->shadowWidth, 16),
                           w->height + w->shadowHeight - s, w->width, s);
            if (w->shadowHeight > 0)
                shadeStrip(*w, w->x + s, w->y + w->height, (w->width / 8) * 8, w->shadowHeight, s, w->height);
        });
    }
    ShowMouse();
}

void Window::SetTitle(Window* w, const char* text)
{
    if (w->kind != Kind::kWindow)
        return;
    // A caller may pass the window's own title to have the bar painted again. Copying a buffer
    // onto itself with snprintf is undefined, so the copy is skipped then.
    if (text != w->title)
        copyTitle(*w, text);
    if (w->titleHeight == 0 || !w->open)
        return;
    HideMouse(w);
    onWholeWindow(*w, false, [w] { paintTitleBar(*w); });
    ShowMouse();
}

// The window is painted before its children, which draw on top of it. The walk ends at the first
// object without a parent, so the children must directly follow their window in the list.
void Window::Redraw(Window* w)
{
    Paint(w);
    for (System* s = w->next; s != nullptr; s = s->next) {
        if (s->parent == nullptr)
            break;
        s->OnMessage(w, Msg::kRedraw, 1);
    }
}

void Window::Close(Window* w)
{
    Core::TraceScope scope("Window::Close");
    if (w->clientX == -1)
        return;
    FlushMessages(w, 0);
    System::RemoveHotKeys(w);
    HideMouse(w);
    // Looks through the whole chain of parents, so a slider inside a scroll bar inside this window
    // counts too.
    auto inside = [w](const System* s) {
        for (const System* a = s->parent; a != nullptr; a = a->parent)
            if (a == w)
                return true;
        return false;
    };
    while (w->next != nullptr && inside(w->next)) {
        System* child = w->next;
        SendMsg(w, child, Msg::kClose, 1, true);
        // A child whose close did not take it off the list is detached here; otherwise next would
        // stay the same and the loop would not end.
        if (w->next == child)
            child->Detach();
    }
    UiState& ui = uiState();
    const bool wasActive = ui.activeWindow == w;
    if (w->flags & SysFlag::kModal) {
        w->Detach();
        if (ui.keyboardFocus != nullptr && ui.keyboardFocus->open)
            System::Activate(ui.keyboardFocus, false);
    } else {
        // The neighbour comes from w's group links, so it is looked up and activated while w is
        // still attached.
        System* other = w->groupFirst != nullptr ? w->groupFirst : w->groupNext;
        if (other != nullptr && other->open && other != ui.root)
            System::Activate(other, false);
        w->Detach();
    }
    restoreBackground(w);
    ShowMouse();
    if (wasActive && ui.activeWindow == w)
        ui.activeWindow = nullptr;
    forgetObject(w);
    w->clientX = w->clientY = -1;
    w->clientWidth = w->clientHeight = 0;
    FlushKeyboard();
}

// Moves the picture instead of drawing the children again: the window's pixels are saved, the old
// background is restored, and the pixels are put down at the new place. x and y are screen
// coordinates. restoreBackground must run before x, y and the shadow sizes change, because it
// works on the old place and extent.
void Window::MoveWindow(Window* w, int x, int y)
{
    if (w == nullptr || w->clientX == -1)
        return;
    HideMouse(w);
    TvMap* look = SaveScreenArea(w, w->x, w->y, w->width, w->height);
    restoreBackground(w);
    const int dx = x - w->x, dy = y - w->y;
    w->x = x;
    w->y = y;
    for (System* s = w->next; s != nullptr && s->parent != nullptr; s = s->next) {
        if (s->kind == Kind::kScrollBar) {
            auto* bar = static_cast<ScrollBar*>(s);
            s->x += dx;
            s->y += dy;
            if (const Slider* slider = bar->slider())
                ScrollBar::Move(bar, slider->x + dx, slider->y + dy);
            continue;
        }
        if (s->kind == Kind::kSlider) {
            // A scroll bar's own slider moved with its bar.
            if (s->parent == nullptr || s->parent->kind != Kind::kScrollBar)
                Slider::Move(static_cast<Slider*>(s), s->x + dx, s->y + dy);
            continue;
        }
        s->x += dx;
        s->y += dy;
    }
    computeShadow(*w);
    if (!w->noBackMap)
        w->reserved2 = SaveScreenArea(w, w->x, w->y, w->width + w->shadowWidth, w->height + w->shadowHeight);
    Paint(w);
    if (look != nullptr) {
        // The saved picture still carries its old position and is given the new one before it goes
        // over what Paint drew. The shadow lies outside the picture and stays as painted.
        look->x = std::int16_t(w->x);
        look->y = std::int16_t(w->y);
        RestoreTvMap(w, look);
        FreeTvMap(w, look);
    }
    ShowMouse();
    UiState& ui = uiState();
    ui.activeWindow = ui.pointerTarget = ui.highlighted = w;
}

} // namespace Tovra
