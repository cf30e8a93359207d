#include "tovra/src/core/system/TvMap.h"

#include "Core/ByteOrder.h"
#include "Core/ProgramFile.h"
#include "Core/Trace.h"
#include "Gui/Components/Screen.h"
#include "Gui/Device/GraphicsDevice.h"
#include "Gui/Drawing/Palette.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/System.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace Tovra {

namespace {

int roundUp8(int v)
{
    return (v + 7) & ~7;
}

std::uint8_t* allocate(std::size_t bytes, const char* tag)
{
    auto* p = new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]();
    if (p == nullptr)
        raiseInternalError(103, "%s", tag);
    return p;
}

std::uint8_t pixelAt(const TvMap& m, int x, int y)
{
    return m.pixels[std::size_t(y) * std::size_t(m.rowLength) + std::size_t(x)];
}

int planeRowBytes(const TvMap& m)
{
    return m.planeWidth / 8 + 1;
}

// The colour at (x, y) from the planes; kTransparent where plane 4 is clear.
std::uint8_t planeColour(const TvMap& m, int x, int y)
{
    const std::size_t n = std::size_t(planeRowBytes(m)) * std::size_t(m.height);
    const std::size_t at = std::size_t(y) * std::size_t(planeRowBytes(m)) + std::size_t(x / 8);
    const int bit = 7 - (x % 8);
    if (((m.planes[4 * n + at] >> bit) & 1) == 0)
        return kTransparent;
    std::uint8_t c = 0;
    for (int k = 0; k < 4; ++k)
        c |= std::uint8_t(((m.planes[std::size_t(k) * n + at] >> bit) & 1) << k);
    return c;
}

// Draws (srcX, srcY, w, h) of the map at screen (x, y), cut to the clip.
template <class Colour>
void toScreen(int x, int y, int srcX, int srcY, int w, int h, int clipL, int clipT, int clipR, int clipB, Colour colour)
{
    for (int j = 0; j < h; ++j) {
        const int sy = y + j;
        if (sy < clipT || sy >= clipB)
            continue;
        for (int i = 0; i < w; ++i) {
            const int sx = x + i;
            if (sx < clipL || sx >= clipR)
                continue;
            const std::uint8_t c = colour(srcX + i, srcY + j);
            if (c == kTransparent)
                continue;
            if (std::uint8_t* p = screenPixel(sx, sy))
                *p = c;
        }
    }
    screenChanged(std::max(x, clipL), std::max(y, clipT), std::min(x + w, clipR) - std::max(x, clipL),
                  std::min(y + h, clipB) - std::max(y, clipT));
}

} // namespace

const std::array<std::array<std::uint8_t, 3>, 16>& legacyPalette()
{
    static const std::array<std::array<std::uint8_t, 3>, 16> kPalette = {{{0, 0, 0},
                                                                          {57, 57, 57},
                                                                          {98, 98, 98},
                                                                          {116, 116, 116},
                                                                          {132, 132, 132},
                                                                          {149, 149, 149},
                                                                          {0, 0, 255},
                                                                          {206, 206, 206},
                                                                          {255, 255, 255},
                                                                          {51, 102, 153},
                                                                          {0, 70, 192},
                                                                          {0, 114, 240},
                                                                          {166, 0, 4},
                                                                          {176, 160, 144},
                                                                          {255, 255, 0},
                                                                          {182, 182, 182}}};
    return kPalette;
}

const std::array<std::uint8_t, 16>& shadeTable()
{
    static const std::array<std::uint8_t, 16> kShade = {0, 0, 1, 2, 3, 4, 6, 15, 7, 11, 2, 10, 15, 4, 15, 5};
    return kShade;
}

void BuildPalette()
{
    Gui::Screen* screen = Gui::Screen::instance();
    if (screen == nullptr || !screen->bitmap())
        return;
    std::vector<Gui::Colour> colours;
    for (const auto& c : legacyPalette())
        colours.push_back(Gui::Colour::fromRgb(c[0], c[1], c[2]));
    auto palette = std::make_shared<Gui::Palette>(colours.data(), colours.data() + colours.size(), 16);
    Gui::Bitmap& b = *screen->bitmap();
    b = Gui::Bitmap(b.size(), 8, palette);
}

void SetDeviceColour(std::uint32_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    Gui::Screen* screen = Gui::Screen::instance();
    if (screen == nullptr || screen->device() == nullptr)
        return;
    screen->device()->setPaletteEntry(index, Gui::Colour::fromRgb(red, green, blue));
}

TvMap* CreateTvMap(System*, int width, int height, std::uintptr_t fill, int flags)
{
    auto* m = new (std::nothrow) TvMap;
    if (m == nullptr)
        raiseInternalError(103, "System:CreateTvMap:tvmap");
    m->mapKind = 513;
    m->flags = TvMapFlag::kAllocated;
    m->rowLength = m->planeWidth = std::int16_t(roundUp8(width));
    m->height = std::int16_t(height);
    m->width = std::int16_t(width);
    m->frameCount = 1;
    if (flags & TvMapFlag::kPixels) {
        m->pixels =
            allocate(std::size_t(m->rowLength) * std::size_t(std::max(height, 0)), "System:CreateTvMap:tvmap->BMap");
        m->flags |= TvMapFlag::kPixels;
    }
    if (flags & TvMapFlag::kPlanes) {
        m->planes = allocate(std::size_t(std::max(height, 0)) * std::size_t((width + 7) / 8 + 1) * 6,
                             "System:CreateTvMap:tvmap->PMap");
        m->flags |= TvMapFlag::kPlanes;
    }
    if (flags == TvMapFlag::kPixels) {
        if (fill < 256)
            std::memset(m->pixels, int(fill), std::size_t(m->rowLength) * std::size_t(std::max(height, 0)));
        else
            TileTvMap(nullptr, 0, 0, width, height, reinterpret_cast<TvMap*>(fill), m);
    }
    return m;
}

void FreeTvMap(System*, TvMap* map)
{
    if (map == nullptr)
        return;
    delete[] map->planes;
    map->planes = nullptr;
    map->flags &= ~TvMapFlag::kPlanes;
    if (map->flags & TvMapFlag::kAllocated) {
        delete[] map->pixels;
        delete map;
    }
}

void CtoP(System*, TvMap* map, bool reuse)
{
    if (map == nullptr || map->pixels == nullptr)
        return;
    map->planeWidth = std::int16_t(roundUp8(map->rowLength));
    const std::size_t n = std::size_t(planeRowBytes(*map)) * std::size_t(map->height);
    if (!reuse || map->planes == nullptr) {
        delete[] map->planes;
        map->planes = allocate(5 * n, "System:CtoP:PMap");
        map->flags |= TvMapFlag::kPlanes;
    }
    std::memset(map->planes, 0, 5 * n);
    for (int y = 0; y < map->height; ++y) {
        for (int x = 0; x < map->width; ++x) {
            const std::uint8_t c = pixelAt(*map, x, y);
            if (c == kTransparent)
                continue;
            const std::size_t at = std::size_t(y) * std::size_t(planeRowBytes(*map)) + std::size_t(x / 8);
            const std::uint8_t bit = std::uint8_t(0x80 >> (x % 8));
            for (int k = 0; k < 4; ++k)
                if (c & (1 << k))
                    map->planes[std::size_t(k) * n + at] |= bit;
            map->planes[4 * n + at] |= bit;
        }
    }
}

void BlitPlanes(System*, int x, int y, const TvMap* map, int srcX, int srcY, int w, int h)
{
    if (map == nullptr || map->planes == nullptr || w <= 0 || h <= 0)
        return;
    w = std::min(w, map->width - srcX);
    h = std::min(h, map->height - srcY);
    toScreen(x, y, srcX, srcY, w, h, 0, 0, kScreenWidth, kScreenHeight,
             [map](int px, int py) { return planeColour(*map, px, py); });
}

TvMap* GrabTvMap(System* sys, int x, int y, int w, int h, TvMap* map)
{
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + w, kScreenWidth), bottom = std::min(y + h, kScreenHeight);
    const int cw = right - left, ch = bottom - top;
    if (map == nullptr)
        map = CreateTvMap(sys, std::max(cw, 1), std::max(ch, 1), 0, TvMapFlag::kPixels | 0x100);
    if (cw > 0 && ch > 0 && map->pixels != nullptr) {
        map->rowLength = std::int16_t(roundUp8(cw));
        map->width = std::int16_t(cw);
        map->height = std::int16_t(ch);
        for (int j = 0; j < ch; ++j)
            for (int i = 0; i < map->rowLength; ++i) {
                const std::uint8_t* p = i < cw ? screenPixel(left + i, top + j) : nullptr;
                map->pixels[std::size_t(j) * std::size_t(map->rowLength) + std::size_t(i)] =
                    p != nullptr ? *p : kTransparent;
            }
        CtoP(sys, map, false);
    }
    map->x = std::int16_t(left);
    map->y = std::int16_t(top);
    return map;
}

TvMap* SaveScreenArea(System* sys, int x, int y, int w, int h)
{
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int cw = std::min(x + w, kScreenWidth) - left, ch = std::min(y + h, kScreenHeight) - top;
    if (x < -w || y < -h || cw <= 0 || ch <= 0 || x > kScreenWidth || y > kScreenHeight)
        return nullptr;
    TvMap* map = CreateTvMap(sys, cw, ch, kTransparent, TvMapFlag::kPixels);
    HideMouse(sys);
    GrabTvMap(sys, left, top, cw, ch, map);
    ShowMouse();
    return map;
}

void RestoreTvMap(System* sys, const TvMap* map)
{
    if (map != nullptr && map->planes != nullptr)
        BlitPlanes(sys, map->x, map->y, map, 0, 0, map->width, map->height);
}

void DrawTvMap(System* window, int x, int y, TvMap* map, TvMap* target)
{
    if (map == nullptr)
        return;
    int srcX = 0, srcY = 0;
    if (x < 0) {
        srcX = -x;
        x = 0;
    }
    if (y < 0) {
        srcY = -y;
        y = 0;
    }
    const int w = map->width - srcX, h = map->height - srcY;
    if (w <= 0 || h <= 0)
        return;
    auto colour = [map](int px, int py) {
        return map->pixels != nullptr ? pixelAt(*map, px, py) : planeColour(*map, px, py);
    };
    if (map->pixels == nullptr && map->planes == nullptr)
        return;
    if (target != nullptr) {
        for (int j = 0; j < h && y + j < target->height; ++j)
            for (int i = 0; i < w && x + i < target->rowLength; ++i) {
                const std::uint8_t c = colour(srcX + i, srcY + j);
                if (c != kTransparent)
                    target->pixels[std::size_t(y + j) * std::size_t(target->rowLength) + std::size_t(x + i)] = c;
            }
        return;
    }
    const int ox = window->x + window->clientX, oy = window->y + window->clientY;
    int clipL = ox, clipT = oy, clipR = ox + window->clientWidth, clipB = oy + window->clientHeight;
    if (const System* p = clippingParent(window))
        clipT = std::max(clipT, p->y + p->clientY);
    HideMouse(window);
    toScreen(ox + x, oy + y, srcX, srcY, w, h, std::max(clipL, 0), std::max(clipT, 0), std::min(clipR, kScreenWidth),
             std::min(clipB, kScreenHeight), colour);
    ShowMouse();
}

void DrawTvMapAt(System* sys, int x, int y, TvMap* map)
{
    if (map != nullptr)
        DrawTvMapPart(sys, x, y, map, 0, 0, map->width, map->height);
}

void DrawTvMapPart(System* sys, int x, int y, TvMap* map, int srcX, int srcY, int w, int h)
{
    if (map == nullptr || w <= 0 || h <= 0)
        return;
    if (map->planes == nullptr)
        CtoP(sys, map, false);
    BlitPlanes(sys, x, y, map, srcX, srcY, w, h);
}

void TileTvMap(System* window, int x, int y, int w, int h, TvMap* map, TvMap* target)
{
    if (map == nullptr || map->rowLength <= 0 || map->height <= 0)
        return;
    const int columns = w / map->rowLength + 1;
    const int rows = std::max(2, h / map->height + 1);
    if (target != nullptr) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                DrawTvMap(nullptr, x + c * map->rowLength, y + r * map->height, map, target);
        return;
    }
    const int saved[4] = {window->clientX, window->clientY, window->clientWidth, window->clientHeight};
    window->clientX += x;
    window->clientY += y;
    window->clientWidth = w;
    window->clientHeight = h;
    HideMouse(window);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            DrawTvMap(window, c * map->rowLength, r * map->height, map, nullptr);
    ShowMouse();
    window->clientX = saved[0];
    window->clientY = saved[1];
    window->clientWidth = saved[2];
    window->clientHeight = saved[3];
}

TvMap* RotateTvMap(System* sys, const TvMap* map, int degrees)
{
    if (map == nullptr || map->pixels == nullptr || (degrees != 90 && degrees != 180 && degrees != 270))
        return nullptr;
    const int w = map->width, h = map->height;
    const bool turn = degrees != 180;
    TvMap* out = CreateTvMap(sys, turn ? h : w, turn ? w : h, kTransparent, TvMapFlag::kPixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int nx = 0, ny = 0;
            if (degrees == 90) {
                nx = h - 1 - y;
                ny = x;
            } else if (degrees == 270) {
                nx = y;
                ny = w - 1 - x;
            } else {
                nx = w - 1 - x;
                ny = h - 1 - y;
            }
            out->pixels[std::size_t(ny) * std::size_t(out->rowLength) + std::size_t(nx)] = pixelAt(*map, x, y);
        }
    return out;
}

void ShadeArea(System*, TvMap* map, int x, int y, int w, int h, int passes, const std::uint16_t* table)
{
    if (map == nullptr || map->pixels == nullptr || x < 0 || y < 0 || x >= map->rowLength || y >= map->height)
        return;
    w = std::min(w, map->rowLength - x);
    h = std::min(h, map->height - y);
    for (int p = 0; p < (passes & 0xF); ++p)
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) {
                std::uint8_t& c = map->pixels[std::size_t(j) * std::size_t(map->rowLength) + std::size_t(i)];
                c = table != nullptr ? std::uint8_t(table[c] & 0xFF) : shadeTable()[c & 0xF];
            }
}

void ShadeMasked(System*, TvMap* map, const TvMap* mask, int x, int y, std::uint16_t colourMask, int passes)
{
    if (map == nullptr || mask == nullptr || map->pixels == nullptr || mask->pixels == nullptr || x < 0 || y < 0 ||
        x >= map->rowLength || y >= map->height)
        return;
    const int w = std::min<int>(mask->width, map->rowLength - x);
    const int h = std::min<int>(mask->height, map->height - y);
    for (int p = 0; p < (passes & 0xF); ++p)
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const unsigned m = pixelAt(*mask, i, j);
                if (m > 15 || (colourMask & (1u << m)) == 0)
                    continue;
                std::uint8_t& c =
                    map->pixels[std::size_t(y + j) * std::size_t(map->rowLength) + std::size_t(x + i)];
                c = shadeTable()[c & 0xF];
            }
}

std::string screenDumpBytes(const TvMap& screen)
{
    std::string out(308278, '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(out.data());
    b[0] = 'B';
    b[1] = 'M';
    Core::storeLittleEndian32(b + 2, 308278);
    Core::storeLittleEndian32(b + 10, 1078);
    Core::storeLittleEndian32(b + 14, 40);
    Core::storeLittleEndian32(b + 18, 640);
    Core::storeLittleEndian32(b + 22, 480);
    Core::storeLittleEndian16(b + 26, 1);
    Core::storeLittleEndian16(b + 28, 8);
    Core::storeLittleEndian32(b + 38, 76198);
    Core::storeLittleEndian32(b + 42, 76198);
    Core::storeLittleEndian32(b + 46, 256);
    // The file's own colour table, red, green, blue: entries 9 to 12 are
    // not the screen's.
    static constexpr std::uint8_t kFileColours[16][3] = {
        {0, 0, 0},       {57, 57, 57},    {98, 98, 98},    {116, 116, 116}, {132, 132, 132}, {149, 149, 149},
        {0, 0, 255},     {206, 206, 206}, {255, 255, 255}, {255, 169, 151}, {59, 103, 162},  {0, 134, 255},
        {176, 0, 4},     {176, 160, 144}, {255, 255, 0},   {182, 182, 182}};
    for (std::size_t i = 0; i < 16; ++i) {
        b[54 + 4 * i] = kFileColours[i][2];
        b[55 + 4 * i] = kFileColours[i][1];
        b[56 + 4 * i] = kFileColours[i][0];
    }
    for (int row = 0; row < 480; ++row) {
        const int y = 479 - row;
        for (int x = 0; x < 640; ++x)
            b[1078 + std::size_t(row) * 640 + std::size_t(x)] =
                x < screen.width && y < screen.height ? pixelAt(screen, x, y) : 0;
    }
    return out;
}

void ScreenDump()
{
    Core::TraceScope scope("ScreenDump");
    if (uiState().root == nullptr)
        return;
    TvMap* copy = SaveScreenArea(uiState().root, 0, 0, 640, 480);
    if (copy == nullptr)
        return;
    std::string name = "c:\\screen.bmp";
    struct Free {
        TvMap* map;
        ~Free() { FreeTvMap(nullptr, map); }
    } release{copy};
    if (!getQuestionCallback().requestString(getMessageText(REQ_BITMAP_ENTER_FILENAME).c_str(),
                                             getMessageText(REQ_BITMAP_SAVE_BITMAP).c_str(), name, 255, false))
        return;
    std::FILE* file = Core::openProgramFile(name, "wb");
    if (file == nullptr)
        return;
    const std::string bytes = screenDumpBytes(*copy);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        // A full disk leaves no half bitmap behind.
        if (const auto host = Core::programFileHostPath(name))
            std::remove(host->c_str());
    }
}

} // namespace Tovra
