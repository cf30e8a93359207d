// The built-in pictures: the logo of the main window, the background
// pattern of the screen and the small icons of the marked-up text.
#include "tovra/src/core/system/TvMap.h"

#include <cstring>

namespace Tovra {

namespace {

struct Pictures {
    TvMap* logo = nullptr;
    TvMap* pattern = nullptr;
    TvMap* track = nullptr;
    TvMap* icons[25] = {};
    TvMap* message = nullptr;
    TvMap* question = nullptr;
    TvMap* error = nullptr;
    TvMap* wait = nullptr;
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

TvMap* trackPattern()
{
    Pictures& p = pictures();
    if (p.track == nullptr) {
        // Every other pixel of colour 7 on 5, shifted by one on each row.
        p.track = make(8, 8, 5);
        for (int y = 0; y < 8; ++y)
            for (int x = y % 2; x < 8; x += 2)
                set(p.track, x, y, 7);
    }
    return p.track;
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

// A 32 x 32 disc in the colour with an outline and a white mark drawn from
// 8 x 12 rows ('#' set), each dot 2 x 2.
static TvMap* discIcon(TvMap*& icon, std::uint8_t colour, const char* const (&mark)[12])
{
    if (icon != nullptr)
        return icon;
    icon = make(32, 32, kTransparent);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int dx = 2 * x - 31, dy = 2 * y - 31;
            if (dx * dx + dy * dy <= 30 * 30)
                set(icon, x, y, dx * dx + dy * dy <= 26 * 26 ? colour : 0);
        }
    for (int row = 0; row < 12; ++row)
        for (int column = 0; column < 8; ++column)
            if (mark[row][column] == '#')
                for (int d = 0; d < 4; ++d)
                    set(icon, 8 + 2 * column + d % 2, 4 + 2 * row + d / 2, 15);
    return icon;
}

TvMap* messageIconPicture()
{
    static const char* const kInfo[12] = {"   ##   ", "   ##   ", "        ", "  ###   ", "   ##   ", "   ##   ",
                                          "   ##   ", "   ##   ", "   ##   ", "   ##   ", "  ####  ", "        "};
    return discIcon(pictures().message, 9, kInfo);
}

TvMap* questionIconPicture()
{
    static const char* const kQuestion[12] = {" ###### ", "##    ##", "      ##", "     ## ", "    ##  ", "   ##   ",
                                              "   ##   ", "        ", "   ##   ", "   ##   ", "        ", "        "};
    return discIcon(pictures().question, 2, kQuestion);
}

TvMap* errorIconPicture()
{
    static const char* const kCross[12] = {"        ", "##    ##", " ##  ## ", "  ####  ", "   ##   ", "  ####  ",
                                           " ##  ## ", "##    ##", "        ", "        ", "        ", "        "};
    return discIcon(pictures().error, 4, kCross);
}

TvMap* waitIconPicture()
{
    Pictures& p = pictures();
    if (p.wait == nullptr) {
        // An hourglass: two sand triangles between a top and a bottom bar.
        p.wait = make(24, 32, kTransparent);
        for (int x = 2; x < 22; ++x)
            for (int y : {1, 2, 29, 30})
                set(p.wait, x, y, 0);
        for (int y = 3; y < 29; ++y) {
            const int half = y < 16 ? 16 - y : y - 15;
            const int inset = 11 - (half * 9) / 13;
            for (int x = inset; x < 24 - inset; ++x) {
                const bool edge = x == inset || x == 23 - inset;
                const bool sand = y < 16 ? y > 8 : y > 22;
                set(p.wait, x, y, edge ? 0 : (sand ? 14 : 15));
            }
        }
    }
    return p.wait;
}

void freeBuiltinPictures()
{
    Pictures& p = pictures();
    FreeTvMap(nullptr, p.message);
    FreeTvMap(nullptr, p.question);
    FreeTvMap(nullptr, p.error);
    FreeTvMap(nullptr, p.wait);
    FreeTvMap(nullptr, p.logo);
    FreeTvMap(nullptr, p.pattern);
    FreeTvMap(nullptr, p.track);
    for (TvMap*& icon : p.icons)
        FreeTvMap(nullptr, icon);
    p = Pictures{};
}

} // namespace Tovra
