// The built-in pictures: the logo of the main window, the background
// pattern of the screen and the small icons of the marked-up text.
#include "tovra/src/core/system/TvMap.h"

#include <cstring>

namespace Tovra {

namespace {

struct Pictures {
    TvMap* logo = nullptr;
    TvMap* pattern = nullptr;
    TvMap* icons[25] = {};
};

Pictures& pictures()
{
    static Pictures p;
    return p;
}

TvMap* make(int w, int h, std::uint8_t fill)
{
    return CreateTvMap(nullptr, w, h, fill, TvMapFlag::kPixels);
}

void set(TvMap* m, int x, int y, std::uint8_t c)
{
    if (x >= 0 && y >= 0 && x < m->width && y < m->height)
        m->pixels[std::size_t(y) * std::size_t(m->rowLength) + std::size_t(x)] = c;
}

} // namespace

TvMap* logoPicture()
{
    Pictures& p = pictures();
    if (p.logo == nullptr) {
        // A disc in colour 11 with a white "T" on it.
        p.logo = make(40, 40, 4);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const int dx = 2 * x - 39, dy = 2 * y - 39;
                if (dx * dx + dy * dy <= 38 * 38)
                    set(p.logo, x, y, dx * dx + dy * dy <= 34 * 34 ? 11 : 10);
            }
        for (int y = 9; y < 14; ++y)
            for (int x = 9; x < 31; ++x)
                set(p.logo, x, y, 8);
        for (int y = 14; y < 32; ++y)
            for (int x = 17; x < 23; ++x)
                set(p.logo, x, y, 8);
    }
    return p.logo;
}

TvMap* backgroundPattern()
{
    Pictures& p = pictures();
    if (p.pattern == nullptr) {
        p.pattern = make(16, 16, 9);
        for (int i = 0; i < 16; ++i) {
            set(p.pattern, i, i, 10);
            set(p.pattern, (i + 8) % 16, i, 10);
        }
    }
    return p.pattern;
}

TvMap* iconPicture(int number)
{
    const bool known = (number >= 10 && number <= 15) || (number >= 20 && number <= 24);
    if (!known)
        return nullptr;
    Pictures& p = pictures();
    TvMap*& icon = p.icons[number];
    if (icon == nullptr) {
        // A framed 16 x 11 box; the number chooses its colour.
        icon = make(16, 11, kTransparent);
        const std::uint8_t colour = std::uint8_t(number < 20 ? number - 2 : number - 12);
        for (int y = 1; y < 10; ++y)
            for (int x = 1; x < 14; ++x)
                set(icon, x, y, (x == 1 || y == 1 || x == 13 || y == 9) ? 0 : colour);
    }
    return icon;
}

void freeBuiltinPictures()
{
    Pictures& p = pictures();
    FreeTvMap(nullptr, p.logo);
    FreeTvMap(nullptr, p.pattern);
    for (TvMap*& icon : p.icons)
        FreeTvMap(nullptr, icon);
    p = Pictures{};
}

} // namespace Tovra
