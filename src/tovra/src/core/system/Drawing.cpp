#include "tovra/src/core/system/Drawing.h"

#include "tovra/src/core/base/LegacyRunFlags.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Components/Screen.h"
#include "Gui/Drawing/Region.h"
#include "Gui/Events/EventHandler.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace Tovra {

namespace {

struct Rect {
    int left, top, right, bottom; // right and bottom exclusive
    bool empty() const { return right <= left || bottom <= top; }
};

Rect intersect(Rect a, Rect b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The object's client area on the screen, cut to its parent's client area.
Rect clientOnScreen(const System* sys)
{
    const int left = sys->x + sys->clientX;
    const int top = sys->y + sys->clientY;
    Rect r{left, top, left + sys->clientWidth, top + sys->clientHeight};
    if (const System* p = clippingParent(sys)) {
        const int pl = p->x + p->clientX;
        const int pt = p->y + p->clientY;
        r = intersect(r, Rect{pl, pt, pl + p->clientWidth, pt + p->clientHeight});
    }
    return intersect(r, Rect{0, 0, kScreenWidth, kScreenHeight});
}

void setScreen(int x, int y, std::uint8_t colour)
{
    if (std::uint8_t* p = screenPixel(x, y))
        *p = colour;
}

void setTarget(TvMap* t, int x, int y, std::uint8_t colour)
{
    if (x >= 0 && y >= 0 && x < t->rowLength && y < t->height && t->pixels != nullptr)
        t->pixels[std::size_t(y) * std::size_t(t->rowLength) + std::size_t(x)] = colour;
}

// Every point of the line, both ends included.
template <class Plot>
void bresenham(int x0, int y0, int x1, int y1, Plot plot)
{
    const int dx = std::abs(x1 - x0);
    const int sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0);
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        plot(x0, y0);
        if (x0 == x1 && y0 == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

class Bracket {
public:
    explicit Bracket(System* sys, bool open = true) : open_(open)
    {
        if (open_)
            HideMouse(sys);
    }
    ~Bracket()
    {
        if (open_)
            ShowMouse();
    }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;

private:
    bool open_;
};

} // namespace

DrawState& drawState()
{
    static DrawState state;
    return state;
}

void resetDrawState()
{
    drawState() = DrawState{};
}

std::uint8_t* screenPixel(int x, int y)
{
    Gui::Screen* screen = Gui::Screen::instance();
    if (screen == nullptr || !screen->bitmap())
        return nullptr;
    Gui::Bitmap& b = *screen->bitmap();
    if (x < 0 || y < 0 || x >= b.width() || y >= b.height() || b.depth() != 8)
        return nullptr;
    return b.pixels().data() + std::size_t(b.height() - 1 - y) * std::size_t(b.stride()) + std::size_t(x);
}

void screenChanged(int x, int y, int w, int h)
{
    Gui::Desktop* desktop = Gui::Desktop::instance();
    if (desktop == nullptr || w <= 0 || h <= 0)
        return;
    desktop->invalidate(*desktop, Gui::Region(Gui::Rect(x, y, x + w, y + h)));
}

const System* clippingParent(const System* sys)
{
    return sys->kind == Kind::kMenu ? nullptr : sys->parent;
}

void HideMouse(System* sys)
{
    DrawState& d = drawState();
    ++d.drawNesting;
    ++d.drawDepth;
    BeginPointerHold(sys);
}

void ShowMouse()
{
    DrawState& d = drawState();
    if (d.drawNesting > 0)
        --d.drawNesting;
    if (d.drawDepth > 0)
        --d.drawDepth;
    EndPointerHold();
}

void BeginPointerHold(System*)
{
    DrawState& d = drawState();
    if (d.pointerPresent != 0 && d.pointerParked == 0 && d.redrawHold == 0)
        ++d.pointerHoldDepth;
}

void EndPointerHold()
{
    DrawState& d = drawState();
    if (d.pointerPresent != 0 && d.pointerHoldDepth > 0)
        --d.pointerHoldDepth;
}

void ParkPointer(System*)
{
    DrawState& d = drawState();
    if (d.pointerPresent != 0 && d.pointerHoldDepth == 0)
        d.pointerParked = 1;
}

std::uint32_t SaveUpdateState(System*)
{
    DrawState& d = drawState();
    InputState& in = inputState();
    const std::uint32_t state =
        (std::uint32_t(d.drawDepth) << 16) + (std::uint32_t(in.inputHold) << 15) + d.pointerHoldDepth;
    in.inputHold = 0;
    d.pointerHoldDepth = 0;
    d.savedNesting.push_back(d.drawNesting);
    d.drawDepth = 0;
    d.drawNesting = 0;
    return state;
}

void RestoreUpdateState(System*, std::uint32_t state)
{
    DrawState& d = drawState();
    d.drawDepth = std::uint8_t(state >> 16);
    inputState().inputHold = std::uint8_t((state >> 15) & 1);
    if (!d.savedNesting.empty()) {
        d.drawNesting = std::uint8_t(d.savedNesting.back());
        d.savedNesting.pop_back();
    }
    d.pointerHoldDepth = std::uint8_t(state & 0xFF);
}

bool UpdateScreen()
{
    Gui::Desktop* desktop = Gui::Desktop::instance();
    Gui::Screen* screen = Gui::Screen::instance();
    if (desktop == nullptr || screen == nullptr)
        return false;
    if (!Gui::findEvent(desktop, Gui::EventId::kRedraw) && !Gui::findEvent(desktop, Gui::EventId::kValidate))
        return false;
    Gui::removeEvents(desktop, Gui::EventId::kRedraw);
    Gui::removeEvents(desktop, Gui::EventId::kValidate);
    const Gui::Region area = desktop->invalidRegion();
    desktop->invalidRegion() = Gui::Region();
    for (const Gui::Rect& r : area.rects())
        screen->device()->blit(Gui::Point{r.left, r.top}, *screen->bitmap(), r);
    return true;
}

void FillArea(System* sys, int x, int y, int w, int h, std::uint8_t colour, TvMap* target)
{
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (w <= 0 || h <= 0)
        return;
    if (target != nullptr) {
        const Rect r = intersect(Rect{x, y, x + w, y + h}, Rect{0, 0, target->rowLength, target->height});
        for (int j = r.top; j < r.bottom; ++j)
            for (int i = r.left; i < r.right; ++i)
                setTarget(target, i, j, colour);
        return;
    }
    const int ox = sys->x + sys->clientX;
    const int oy = sys->y + sys->clientY;
    const Rect r = intersect(Rect{ox + x, oy + y, ox + x + w, oy + y + h}, clientOnScreen(sys));
    if (r.empty())
        return;
    Bracket bracket(sys);
    for (int j = r.top; j < r.bottom; ++j)
        for (int i = r.left; i < r.right; ++i)
            setScreen(i, j, colour);
    screenChanged(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void DrawLine(System* sys, int x1, int y1, int x2, int y2, std::uint8_t colour, TvMap* target)
{
    const System* p = target == nullptr ? clippingParent(sys) : nullptr;
    if (p != nullptr) {
        const int top = (p->y + p->clientY) - (sys->y + sys->clientY);
        if (y1 == y2 && y1 < top)
            return;
        if (y1 < top)
            y1 = top;
        if (y2 < top)
            y2 = top;
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int w = target != nullptr ? target->rowLength : sys->clientWidth;
    const int h = target != nullptr ? target->height : sys->clientHeight;
    // Points outside [0, w-1] x [0, h-1] are not drawn.
    if (x2 < 0 || x1 > w - 1 || std::max(y1, y2) < 0 || std::min(y1, y2) > h - 1)
        return;
    if (target != nullptr) {
        bresenham(x1, y1, x2, y2, [&](int px, int py) {
            if (px < w && py < h)
                setTarget(target, px, py, colour);
        });
        return;
    }
    const int ox = sys->x + sys->clientX;
    const int oy = sys->y + sys->clientY;
    Bracket bracket(sys);
    bresenham(x1, y1, x2, y2, [&](int px, int py) {
        if (px >= 0 && py >= 0 && px < w && py < h)
            setScreen(ox + px, oy + py, colour);
    });
    screenChanged(ox + std::min(x1, x2), oy + std::min(y1, y2), std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1);
}

void PlotPixel(System* sys, int x, int y, std::uint8_t colour, TvMap* target)
{
    if (target != nullptr) {
        setTarget(target, x, y, colour);
        return;
    }
    if (x < 0 || y < 0 || x >= sys->clientWidth || y >= sys->clientHeight)
        return;
    DrawLine(sys, x, y, x, y, colour, nullptr);
}

void DrawFrame(System* sys, int x, int y, int w, int h, int kind, TvMap* target)
{
    const int L = x, T = y, R = x + w - 1, B = y + h - 1;
    auto line = [&](int x1, int y1, int x2, int y2, std::uint8_t c) { DrawLine(sys, x1, y1, x2, y2, c, target); };
    auto dot = [&](int px, int py, std::uint8_t c) { PlotPixel(sys, px, py, c, target); };
    auto rect = [&](int l, int t, int r, int b, std::uint8_t c) {
        line(l, t, r, t, c);
        line(l, b, r, b, c);
        line(l, t, l, b, c);
        line(r, t, r, b, c);
    };
    const std::uint8_t e1 = sys->edgeColour1, e2 = sys->edgeColour2, cc = sys->cornerColour;
    Bracket bracket(sys, target == nullptr);
    switch (kind) {
    case 0:
        rect(L, T, R, B, sys->outlineColour);
        break;
    case 1:
        line(L, T, R, T, e1);
        line(L, T, L, B, e1);
        line(R, T, R, B, e2);
        line(L, B, R, B, e2);
        dot(L, T, cc);
        dot(R, T, cc);
        dot(L, B, cc);
        break;
    case 2:
        line(L, T, R, T, e2);
        line(L, T, L, B, e2);
        line(R, T, R, B, e1);
        line(L, B, R, B, e1);
        dot(R, T, cc);
        dot(R, B, cc);
        dot(L, B, cc);
        break;
    case 4:
        rect(L, T, R, B, e2);
        dot(L, T, std::uint8_t(e2 - 1));
        dot(R, T, std::uint8_t(e2 - 1));
        dot(L, B, std::uint8_t(e2 - 1));
        dot(R, B, std::uint8_t(e2 - 1));
        break;
    case 5:
        rect(L, T, R, B, sys->fillColour);
        break;
    case 6:
        line(L, T, R, T, e2);
        line(L, T, L, B, e2);
        line(R, T, R, B, e1);
        line(L, B, R, B, e1);
        line(L + 1, T + 1, R - 1, T + 1, e1);
        line(L + 1, T + 1, L + 1, B - 1, e1);
        line(R - 1, T + 1, R - 1, B - 1, e2);
        line(L + 1, B - 1, R - 1, B - 1, e2);
        dot(L, T, 15);
        dot(R - 1, T, 15);
        dot(L, B - 1, 15);
        dot(R - 1, B - 1, 15);
        dot(L, B, e1);
        break;
    case 7:
        line(L, T, R, T, e1);
        line(L, T, L, B, e1);
        line(R, T, R, B, e2);
        line(L, B, R, B, e2);
        dot(L, T, cc);
        dot(R, B, cc);
        dot(R, T, e1);
        dot(L, B, e1);
        line(L + 1, T + 1, R - 1, T + 1, e2);
        line(L + 1, T + 1, L + 1, B - 1, e2);
        line(R - 1, T + 1, R - 1, B - 1, e1);
        line(L + 1, B - 1, R - 1, B - 1, e1);
        dot(L + 1, T + 1, e1);
        dot(R - 1, T + 1, e1);
        dot(L + 1, B - 1, e1);
        break;
    case 8:
        line(L, T, R, T, sys->fillColour);
        line(R, T, R, B, sys->fillColour);
        for (int i = L; i <= R; i += 2) {
            dot(i, T, 0);
            dot(i, B, 0);
        }
        for (int j = T; j <= B; j += 2) {
            dot(L, j, 0);
            dot(R, j, 0);
        }
        break;
    default:
        break;
    }
}

void DrawSymbol(System* sys, int kind, int x, int y, int w, int h, TvMap* target)
{
    const std::uint8_t c = sys->isDisabled() ? sys->disabledColour : sys->textColour;
    const int s = std::min(w, h);
    const int half = s / 2;
    auto line = [&](int x1, int y1, int x2, int y2) { DrawLine(sys, x1, y1, x2, y2, c, target); };
    Bracket bracket(sys, target == nullptr);
    switch (kind) {
    case 1:
        for (int j = 0; j < s; ++j)
            line(x + half - j / 2, y + j, x + half + j / 2, y + j);
        break;
    case 2:
        for (int j = 0; j < s; ++j)
            line(x + half - j / 2, y + s - 1 - j, x + half + j / 2, y + s - 1 - j);
        break;
    case 3:
        for (int j = 0; j < s; ++j)
            line(x + j, y + half - j / 2, x + j, y + half + j / 2);
        break;
    case 4:
        for (int j = 0; j < s; ++j)
            line(x + s - j, y + half - j / 2, x + s - j, y + half + j / 2);
        break;
    case 5:
        line(x, y, x + s - 1, y + s - 1);
        line(x + 1, y, x + s - 1, y + s - 2);
        line(x, y + s - 1, x + s - 1, y);
        line(x + 1, y + s - 1, x + s - 1, y + 1);
        break;
    case 6:
        line(x, y + half, x + s / 3, y + s - 1);
        line(x + 1, y + half, x + s / 3 + 1, y + s - 1);
        line(x + s / 3, y + s - 1, x + s - 1, y);
        line(x + s / 3 + 1, y + s - 1, x + s - 1, y + 1);
        break;
    case 7:
        FillArea(sys, x, y, w, h, c, nullptr);
        break;
    case 9:
    case 10: {
        DrawFrame(sys, x, y, w, h, 0, target);
        const int less = target != nullptr ? 1 : 0;
        if (kind == 9)
            line(x + w / 2, y + h / 5 + 1, x + w / 2, y + h - h / 5 - 2 - less);
        line(x + w / 5 + 1, y + h / 2, x + w - w / 5 - 2 - less, y + h / 2);
        break;
    }
    default:
        break;
    }
}

void DrawDisc(System* sys, int cx, int cy, int r, std::uint8_t colour, bool inBracket)
{
    Bracket bracket(sys, !inBracket);
    for (int j = -r; j <= r; ++j) {
        int span = 0;
        while ((span + 1) * (span + 1) + j * j <= r * r)
            ++span;
        DrawLine(sys, cx - span, cy + j, cx + span, cy + j, colour, nullptr);
    }
}

void DrawCircle(System* sys, int cx, int cy, int r, std::uint8_t lower, std::uint8_t upper, bool inBracket)
{
    Bracket bracket(sys, !inBracket);
    int i = 0, j = r, d = 1 - r;
    while (i <= j) {
        PlotPixel(sys, cx + i, cy + j, lower);
        PlotPixel(sys, cx - i, cy + j, lower);
        PlotPixel(sys, cx + j, cy + i, lower);
        PlotPixel(sys, cx + j, cy - i, lower);
        PlotPixel(sys, cx + i, cy - j, upper);
        PlotPixel(sys, cx - i, cy - j, upper);
        PlotPixel(sys, cx - j, cy + i, upper);
        PlotPixel(sys, cx - j, cy - i, upper);
        if (d < 0) {
            d += 2 * i + 3;
        } else {
            d += 2 * (i - j) + 5;
            --j;
        }
        ++i;
    }
}

void DrawDragOutline(int x, int y, const System* window)
{
    if (window == nullptr || window->width <= 0 || window->height <= 0)
        return;
    const int w = window->width, h = window->height;
    // Every second pixel inverted; each pixel once, so a second call erases.
    auto invert = [](int px, int py) {
        if (((px + py) & 1) == 0)
            if (std::uint8_t* p = screenPixel(px, py))
                *p ^= 0x0F;
    };
    for (int i = 0; i < w; ++i) {
        invert(x + i, y);
        if (h > 1)
            invert(x + i, y + h - 1);
    }
    for (int j = 1; j < h - 1; ++j) {
        invert(x, y + j);
        if (w > 1)
            invert(x + w - 1, y + j);
    }
    screenChanged(x, y, w, h);
}

BubbleLayout bubbleLayout(const System* sys, int textWidth, int textHeight)
{
    BubbleLayout b;
    b.bodyHeight = std::max(20, textHeight + 4);
    b.bodyWidth = std::max(30, textWidth + 4);
    b.radius = std::min(15, (b.bodyHeight + 1) / 2);
    const int r = b.radius;
    const int ax = sys->x + sys->clientWidth / 2;
    int t = (ax * 20 - 6300) / 320;
    t = std::max(t, r + 5 - ax);
    t = std::min(t, kScreenWidth - 15 - r - ax);
    b.above = sys->y >= b.bodyHeight + 20;
    int left = ax + t - ax * (b.bodyWidth - 20) / kScreenWidth - 5;
    left = std::max(std::min(left, kScreenWidth - b.bodyWidth - r), r);
    b.imageX = left - r;
    b.imageY = b.above ? sys->y - b.bodyHeight - 20 : sys->y;
    b.imageWidth = 2 * r + b.bodyWidth + 7;
    b.imageHeight = b.bodyHeight + 27;
    b.bodyTop = b.above ? 0 : 20;
    b.tipX = ax + t - b.imageX;
    b.baseX = std::max(r, std::min(ax - b.imageX - 5, r + b.bodyWidth - 10));
    return b;
}

namespace {

// The balloon of the layout, transparent around it.
TvMap* drawBalloon(System* sys, const BubbleLayout& b, const char* text)
{
    TvMap* image = CreateTvMap(sys, b.imageWidth, b.imageHeight, kTransparent, TvMapFlag::kPixels);
    const int r = b.radius, top = b.bodyTop, bottom = b.bodyTop + b.bodyHeight - 1;
    auto line = [&](int x1, int y1, int x2, int y2, std::uint8_t c) { DrawLine(sys, x1, y1, x2, y2, c, image); };
    FillArea(sys, r, top, b.bodyWidth, b.bodyHeight, 8, image);
    const int cy = top + b.bodyHeight / 2;
    for (int dy = -r; dy <= r; ++dy) {
        const int y = cy + dy;
        if (y < top || y > bottom)
            continue;
        const int span = int(std::sqrt(double(r * r - dy * dy)));
        if (span <= 0)
            continue;
        line(r - span, y, r - 1, y, 8);
        setTarget(image, r - span, y, 4);
        line(r + b.bodyWidth, y, r + b.bodyWidth - 1 + span, y, 8);
        setTarget(image, r + b.bodyWidth - 1 + span, y, 4);
    }
    const int tipY = b.above ? b.imageHeight - 1 : 0;
    const int edge = b.above ? bottom : top;
    for (int k = 0; k < 10; ++k)
        line(b.tipX, tipY, b.baseX + k, edge, k == 0 || k == 9 ? 4 : 8);
    line(r, top, r + b.bodyWidth - 1, top, 4);
    line(r, bottom, r + b.bodyWidth - 1, bottom, 4);
    PrintAt(sys, r + 2, top + 2, text, {{1, 0u}, {3, 8u}, {9, image}});
    return image;
}

} // namespace

void ShowBubbleHelp(System* sys, const char* text)
{
    if (sys == nullptr || text == nullptr || *text == '\0' || uiState().root == nullptr ||
        Gui::Desktop::instance() == nullptr)
        return;
    // A timer the pointer has disarmed since it was queued (it left the
    // object, or clicked it) shows nothing.
    if (sys->bubbleTimer != nullptr && sys->bubbleTimer->armed == 0)
        return;
    InputState& in = inputState();
    const std::int16_t startX = in.pointerX, startY = in.pointerY;
    auto disarm = [sys] {
        if (sys->bubbleTimer != nullptr)
            sys->bubbleTimer->armed = 0;
    };
    disarm();
    ParkPointer(sys);
    const std::uint32_t extent = TextExtent(sys, text, defaultStyle(), 0, 0, false);
    const BubbleLayout b = bubbleLayout(sys, int(extent >> 16), int(extent & 0xFFFF));
    struct Images {
        TvMap* balloon = nullptr;
        TvMap* saved = nullptr;
        TvMap* shown = nullptr;
        ~Images()
        {
            if (saved != nullptr) {
                HideMouse(nullptr);
                RestoreTvMap(nullptr, saved);
                screenChanged(saved->x, saved->y, saved->width, saved->height);
                ShowMouse();
            }
            FreeTvMap(nullptr, shown);
            FreeTvMap(nullptr, saved);
            FreeTvMap(nullptr, balloon);
        }
    } images;
    images.balloon = drawBalloon(sys, b, text);
    {
        Bracket bracket(sys);
        images.saved = GrabTvMap(sys, b.imageX, b.imageY, b.imageWidth, b.imageHeight, nullptr);
        images.shown = GrabTvMap(sys, b.imageX, b.imageY, b.imageWidth, b.imageHeight, nullptr);
        TvMap* shown = images.shown;
        if (shown->planes == nullptr)
            return;
        const int dx = shown->x - b.imageX, dy = shown->y - b.imageY;
        ShadeMasked(sys, shown, images.balloon, 5 - dx, 5 - dy, 0xFFBF, 1);
        DrawTvMap(nullptr, -dx, -dy, images.balloon, shown);
        CtoP(sys, shown, true);
        RestoreTvMap(sys, shown);
        screenChanged(shown->x, shown->y, shown->width, shown->height);
    }
    if ((in.keyCode & 0xFF) != 0)
        WaitKey();
    // A button pressed or released under the balloon ends it too: the click
    // goes on to the object.
    const std::uint8_t startLeft = in.leftDown;
    const auto waiting = [&] {
        return in.keyCode == 0 && in.pointerX == startX && in.pointerY == startY && in.leftDown == startLeft;
    };
    while (waiting()) {
        PollInput();
        if (waiting())
            Delay(10);
    }
    disarm();
}

namespace {

void setStatusInTitle(const char* text)
{
    Gui::Screen* screen = Gui::Screen::instance();
    if (screen == nullptr || !screen->device())
        return;
    std::u16string title = screen->device()->getTitle();
    const std::size_t bracket = title.find(u'[');
    if (bracket == std::u16string::npos)
        title += u" [";
    else
        title.resize(bracket + 1);
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        title.push_back(static_cast<unsigned char>(*p) < 0x80 ? char16_t(*p) : u'\uFFFD');
    title += u"]";
    screen->device()->setTitle(title);
}

} // namespace

void SetWindowStatus(const char* text)
{
    setStatusInTitle(text);
    if (!legacyRunFlags().blind) {
        std::printf("%s\n", text != nullptr ? text : "");
        std::fflush(stdout);
    }
}

} // namespace Tovra
