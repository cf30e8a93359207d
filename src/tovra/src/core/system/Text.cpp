#include "tovra/src/core/system/Text.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/TvMap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace Tovra {

namespace {

// The product tokens expanded between doubled bars: "||" is a drawn bar, so
// the "|l" of a name escaped as "||l" stays as written.
std::string expandTokensForDrawing(const char* text)
{
    std::string out;
    const char* start = text;
    for (;;) {
        const char* pair = std::strstr(start, "||");
        const std::string piece(start, pair != nullptr ? std::size_t(pair - start) : std::strlen(start));
        out += ExpandProductTokens(piece.c_str());
        if (pair == nullptr || out.size() >= 511)
            break;
        out += "||";
        start = pair + 2;
    }
    return out;
}

constexpr int kFontHeight = 12;
constexpr int kGlyphTop = 2;

// Columns of a 5 x 7 face for ' ' to '~', bit 0 the top row.
const std::uint8_t kFace[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x56, 0x20, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x2A, 0x1C, 0x7F, 0x1C, 0x2A}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x09, 0x01},
    {0x3E, 0x41, 0x49, 0x49, 0x7A}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x0C, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x3F, 0x40, 0x38, 0x40, 0x3F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x07, 0x08, 0x70, 0x08, 0x07}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x0C, 0x52, 0x52, 0x52, 0x3E},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x7F, 0x10, 0x28, 0x44, 0x00}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x10, 0x08, 0x08, 0x10, 0x08}};

// Pixel widths of ' ' to '~', the gap column included.
constexpr std::uint8_t kWidths[95] = {
    3, 2, 4, 6, 6, 7, 6, 3, 4, 4, 6, 6, 3, 4, 2, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 2, 3, 5, 4, 5, 5,
    6, 5, 5, 5, 5, 5, 5, 5, 5, 4, 5, 6, 4, 6, 6, 5, 5, 6, 5, 5, 6, 5, 6, 6, 6, 6, 5, 4, 5, 4, 6, 6,
    3, 5, 5, 5, 5, 5, 4, 5, 5, 2, 4, 5, 2, 8, 5, 5, 5, 5, 4, 5, 4, 5, 5, 8, 5, 5, 5, 4, 2, 4, 6};

struct Font {
    std::vector<std::uint8_t> glyphs;
    std::array<std::uint32_t, 256> offsets{};
    GlyphSet set;
};

const Font& font()
{
    static const Font f = [] {
        Font font;
        // The face's inked columns scaled to fill width - 1 columns (the
        // last one is the gap), each column taken from the face's column
        // under its middle.
        auto add = [&font](const std::uint8_t* columns, int used, int width) {
            int first = 0, last = used - 1;
            while (first <= last && columns[first] == 0)
                ++first;
            while (last >= first && columns[last] == 0)
                --last;
            const int inked = last - first + 1;
            const int room = width - 1;
            const std::uint32_t at = std::uint32_t(font.glyphs.size());
            font.glyphs.push_back(std::uint8_t(width));
            const int bits = width * kFontHeight;
            std::vector<std::uint8_t> data(std::size_t((bits + 7) / 8), 0);
            for (int row = 0; row < kFontHeight; ++row)
                for (int col = 0; col < room; ++col) {
                    const int faceRow = row - kGlyphTop;
                    if (first > last || faceRow < 0 || faceRow >= 8)
                        continue;
                    const int source = first + (2 * col + 1) * inked / (2 * room);
                    if ((columns[source] >> faceRow) & 1) {
                        const int bit = row * width + col;
                        data[std::size_t(bit / 8)] |= std::uint8_t(0x80 >> (bit % 8));
                    }
                }
            font.glyphs.insert(font.glyphs.end(), data.begin(), data.end());
            return at;
        };
        const std::uint32_t question = add(kFace['?' - 32], 5, kWidths['?' - 32]);
        const std::uint8_t blank[1] = {0};
        const std::uint32_t space = add(blank, 1, kWidths[0]);
        for (int c = 0; c < 256; ++c)
            font.offsets[std::size_t(c)] = c < 32 ? space : (c < 127 ? 0 : question);
        for (int c = 32; c < 127; ++c)
            font.offsets[std::size_t(c)] = add(kFace[c - 32], 5, kWidths[c - 32]);
        font.set.height = kFontHeight;
        font.set.glyphs = font.glyphs.data();
        font.set.offsets = font.offsets.data();
        return font;
    }();
    return f;
}

TextStyle*& styleSlot()
{
    static TextStyle* style = nullptr;
    return style;
}

const TextStyle& styleOr(const TextStyle* style)
{
    static TextStyle fallback;
    if (style != nullptr)
        return *style;
    if (styleSlot() != nullptr)
        return *styleSlot();
    fallback.glyphSet = &builtinGlyphSet();
    return fallback;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number of digits that follow a code, when all are there.
bool hasDigits(const char* p, int count)
{
    for (int i = 0; i < count; ++i)
        if (!isDigit(p[i]))
            return false;
    return true;
}

struct Measure {
    int m = 0, w = 0, h = 0;
};

} // namespace

const GlyphSet& builtinGlyphSet()
{
    return font().set;
}

TextStyle* defaultStyle()
{
    return styleSlot();
}

void setDefaultStyle(TextStyle* style)
{
    styleSlot() = style;
}

std::uint8_t CharWidth(System*, unsigned char ch, const GlyphSet* glyphSet)
{
    if (glyphSet == nullptr || glyphSet->glyphs == nullptr)
        return 0;
    return glyphSet->glyphs[glyphSet->offsets[ch]];
}

int ParseDigits(const char* text, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

std::uint32_t TextExtent(System* window, const char* text, const TextStyle* style, int maxWidth, int maxLines, bool raw)
{
    if (text == nullptr)
        return 0;
    const TextStyle& s = styleOr(style);
    const GlyphSet* g = s.glyphSet != nullptr ? s.glyphSet : &builtinGlyphSet();
    const int fh = g->height;
    const int line = s.lineSpacing + fh;
    int m = 0, w = 0, h = fh;
    bool bold = (s.styleBits & Style::kBold) != 0;
    int iconW = 0, iconH = 0;
    auto lineBreak = [&]() {
        m = std::max(m, w);
        const int before = h;
        h += line;
        w = 0;
        if (maxLines != 0 && h / line >= maxLines) {
            h = before;
            return false;
        }
        return true;
    };
    for (const char* p = text; *p != '\0'; ++p) {
        char c = *p;
        if (!raw && c == '|' && p[1] != '\0') {
            const char code = *++p;
            switch (code) {
            case 'B':
                bold = true;
                continue;
            case 'b':
                bold = false;
                continue;
            case 'c':
                if (hasDigits(p + 1, 2))
                    p += 2;
                continue;
            case 't':
                if (hasDigits(p + 1, 3)) {
                    w = std::max(w, ParseDigits(p + 1, 3));
                    p += 3;
                }
                continue;
            case 'v':
                if (hasDigits(p + 1, 3)) {
                    const int n = ParseDigits(p + 1, 3);
                    if (n > h)
                        h += n;
                    p += 3;
                }
                continue;
            case 'n':
                if (!lineBreak())
                    return (std::uint32_t(m) << 16) + std::uint32_t(h);
                continue;
            case 'I':
                if (hasDigits(p + 1, 2)) {
                    if (const TvMap* icon = iconPicture(ParseDigits(p + 1, 2))) {
                        iconW = icon->width;
                        iconH = icon->height;
                    }
                    w += iconW;
                    h = std::max(h, iconH);
                    p += 2;
                }
                continue;
            case '|':
                c = '|';
                break;
            case 'g':
                // An address is never read from text: the code and its
                // digits are skipped.
                for (int i = 0; i < 8 && p[1] != '\0'; ++i)
                    ++p;
                continue;
            default:
                continue;
            }
        } else if (!raw && c == '|') {
            continue;
        }
        if (!raw && c == '\n') {
            if (!lineBreak())
                return (std::uint32_t(m) << 16) + std::uint32_t(h);
            continue;
        }
        if (!raw && c == '\r') {
            w += CharWidth(window, ' ', g) + 1;
            continue;
        }
        const int gw = CharWidth(window, static_cast<unsigned char>(c), g);
        if (maxWidth != 0 && w + gw + s.letterSpacing >= maxWidth)
            if (!lineBreak())
                return (std::uint32_t(m) << 16) + std::uint32_t(h);
        w += gw + s.letterSpacing + (bold ? 1 : 0);
    }
    return (std::uint32_t(std::max(m, w)) << 16) + std::uint32_t(h);
}

std::uint32_t WrapText(System* window, char* text, const TextStyle* style, int maxWidth)
{
    const TextStyle& s = styleOr(style);
    int widest = 0, total = 0, lineWidth = 0, lineHeight = 0;
    char* lineStart = text;
    char* p = text;
    bool firstOnLine = true;
    while (true) {
        char* wordStart = p;
        while (*p != '\0' && *p != ' ' && *p != '\n')
            ++p;
        const char saved = *p;
        *p = '\0';
        const char* measured =
            (!firstOnLine && wordStart > lineStart && wordStart[-1] == ' ') ? wordStart - 1 : wordStart;
        const std::uint32_t e = TextExtent(window, measured, &s, 0, 0, false);
        *p = saved;
        const int ww = int(e >> 16), wh = int(e & 0xFFFF);
        if (lineWidth + ww > maxWidth) {
            if (firstOnLine)
                return TextExtent(window, text, &s, maxWidth, 0, false);
            wordStart[-1] = '\n';
            widest = std::max(widest, lineWidth);
            total += lineHeight + s.lineSpacing;
            lineStart = wordStart;
            const std::uint32_t alone = TextExtent(window, wordStart, &s, 0, 0, false);
            (void)alone;
            *p = '\0';
            const std::uint32_t e2 = TextExtent(window, wordStart, &s, 0, 0, false);
            *p = saved;
            lineWidth = int(e2 >> 16);
            lineHeight = int(e2 & 0xFFFF);
        } else {
            lineWidth += ww;
            lineHeight = std::max(lineHeight, wh);
        }
        firstOnLine = false;
        if (*p == '\0' || *p == '\n') {
            widest = std::max(widest, lineWidth);
            total += lineHeight + s.lineSpacing;
            if (*p == '\0')
                break;
            ++p;
            lineStart = p;
            lineWidth = lineHeight = 0;
            firstOnLine = true;
            continue;
        }
        ++p; // the space
    }
    return (std::uint32_t(widest) << 16) + std::uint32_t(std::max(total - s.lineSpacing, 0));
}

TvMap* DrawText(System* window, const char* text, const TextStyle* style, int maxWidth, int maxLines, int skipCount,
                TvMap* target, int x, int y, bool raw)
{
    static TvMap* scratch = nullptr;
    if (window == nullptr && target == nullptr && text == nullptr) {
        // Frees the scratch image.
        FreeTvMap(nullptr, scratch);
        scratch = nullptr;
        return nullptr;
    }
    const TextStyle& s = styleOr(style);
    const GlyphSet* g = s.glyphSet != nullptr ? s.glyphSet : &builtinGlyphSet();
    if (g->glyphs == nullptr)
        return nullptr;
    char copy[512];
    // Raw text (typed, or a name) is drawn as given, tokens and all.
    const char* given = text != nullptr ? text : "";
    std::snprintf(copy, sizeof copy, "%s", raw ? given : expandTokensForDrawing(given).c_str());
    if (maxWidth != 0 && maxLines == 0 && skipCount == 0 && !raw)
        WrapText(window, copy, &s, maxWidth);
    const std::uint32_t extent = TextExtent(window, copy, &s, maxWidth, maxLines, raw);
    const int tw = int(extent >> 16), th = int(extent & 0xFFFF);
    TvMap* image = target;
    int ox = x, oy = y;
    if (image != nullptr) {
        if (maxWidth != 0)
            maxWidth = std::min(maxWidth, image->rowLength - x);
    } else {
        const int need = ((tw / 8) * 8 + 8) * (th + 1);
        if (scratch == nullptr || scratch->rowLength * scratch->height < need) {
            FreeTvMap(nullptr, scratch);
            scratch = CreateTvMap(nullptr, tw + 8, th + 1, 0, TvMapFlag::kPixels);
        }
        scratch->width = std::int16_t(tw + 1);
        scratch->rowLength = std::int16_t((tw + 1 + 7) & ~7);
        scratch->height = std::int16_t(th);
        std::memset(scratch->pixels, s.background, std::size_t(scratch->rowLength) * std::size_t(th));
        image = scratch;
        ox = oy = 0;
    }
    const int fh = g->height;
    const int limitW = maxWidth != 0 ? maxWidth : image->rowLength - ox;
    int cx = 0, cy = 0, lines = 1;
    std::uint8_t colour = std::uint8_t(s.colour);
    std::uint8_t bits = s.styleBits;
    const TvMap* lastIcon = nullptr;
    auto set = [&](int px, int py, std::uint8_t c) {
        const int ix = ox + px, iy = oy + py;
        if (ix >= 0 && iy >= 0 && ix < image->rowLength && iy < image->height)
            image->pixels[std::size_t(iy) * std::size_t(image->rowLength) + std::size_t(ix)] = c;
    };
    auto newLine = [&]() {
        cx = 0;
        cy += fh + s.lineSpacing;
        ++lines;
        return !(maxLines != 0 && lines > maxLines) && oy + cy < image->height;
    };
    int index = 0;
    for (const char* p = copy; *p != '\0'; ++p, ++index) {
        char c = *p;
        if (!raw && c == '|' && p[1] != '\0') {
            const char code = *++p;
            ++index;
            if (code == 'B') {
                bits |= Style::kBold;
            } else if (code == 'b') {
                bits &= std::uint8_t(~Style::kBold);
            } else if (code == 'U') {
                bits |= Style::kUnderline;
            } else if (code == 'u') {
                bits &= std::uint8_t(~Style::kUnderline);
            } else if (code == 'c' && hasDigits(p + 1, 2)) {
                colour = std::uint8_t(ParseDigits(p + 1, 2));
                p += 2;
                index += 2;
            } else if (code == 't' && hasDigits(p + 1, 3)) {
                cx = std::max(cx, ParseDigits(p + 1, 3));
                p += 3;
                index += 3;
            } else if (code == 'v' && hasDigits(p + 1, 3)) {
                cy += ParseDigits(p + 1, 3);
                p += 3;
                index += 3;
            } else if (code == 'n') {
                if (!newLine())
                    break;
            } else if (code == 'I' && hasDigits(p + 1, 2)) {
                const TvMap* icon = iconPicture(ParseDigits(p + 1, 2));
                if (icon == nullptr)
                    icon = lastIcon;
                if (icon != nullptr) {
                    DrawTvMap(nullptr, ox + cx, oy + cy, const_cast<TvMap*>(icon), image);
                    cx += icon->width;
                    lastIcon = icon;
                }
                p += 2;
                index += 2;
            } else if (code == 'g') {
                for (int i = 0; i < 8 && p[1] != '\0'; ++i, ++index)
                    ++p;
            } else if (code == '|') {
                c = '|';
                goto glyph;
            }
            continue;
        }
        if (!raw && c == '|')
            continue;
        if (!raw && c == '\n') {
            if (!newLine())
                break;
            continue;
        }
        if (!raw && c == '\r')
            continue;
    glyph : {
        const std::uint8_t* data = g->glyphs + g->offsets[static_cast<unsigned char>(c)];
        const int gw = data[0];
        if (cx + s.letterSpacing + gw > limitW && cx > 0)
            if (!newLine())
                break;
        if (oy + cy + fh > image->height)
            break;
        const bool bold = (bits & Style::kBold) != 0;
        if (index >= skipCount) {
            for (int row = 0; row < fh; ++row)
                for (int col = 0; col < gw; ++col) {
                    const int bit = row * gw + col;
                    if ((data[1 + bit / 8] & (0x80 >> (bit % 8))) == 0)
                        continue;
                    if (bits & Style::kShadow) {
                        set(cx + col + 1, cy + row + 1, 1);
                        if (bold)
                            set(cx + col + 2, cy + row + 1, 1);
                    }
                    set(cx + col, cy + row, colour);
                    if (bold)
                        set(cx + col + 1, cy + row, colour);
                }
            if (bits & Style::kUnderline)
                for (int col = 0; col < gw + (bold ? 1 : 0); ++col)
                    set(cx + col, cy + fh - 1, colour);
        }
        cx += gw + s.letterSpacing + (bold ? 1 : 0);
    }
    }
    return image;
}

void FreeTextScratch()
{
    DrawText(nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, false);
}

int PrintAt(System* window, int x, int y, const char* text, TagList tags)
{
    const TextStyle* base = defaultStyle();
    if (text == nullptr || *text == '\0' || window == nullptr)
        return 0;
    TextStyle s = base != nullptr ? *base : styleOr(nullptr);
    int placement = 1, maxWidth = 0, maxLines = 0, skip = 0;
    TvMap* target = nullptr;
    bool raw = false;
    for (const Tag& t : tags) {
        switch (t.tag) {
        case 1:
            s.colour = std::uint32_t(t.value);
            break;
        case 2:
            placement = int(t.value);
            break;
        case 3:
            s.background = std::uint8_t(t.value);
            break;
        case 4:
            s.styleBits |= std::uint8_t(t.value);
            break;
        case 5:
            maxWidth = int(t.value);
            break;
        case 6:
            maxLines = int(t.value);
            break;
        case 7:
            s.lineSpacing = std::uint8_t(t.value);
            break;
        case 8:
            skip = std::min(int(t.value), 511);
            break;
        case 9:
            target = t.pointer<TvMap>();
            break;
        case 10:
            raw = t.value != 0;
            break;
        default:
            break;
        }
    }
    TvMap* image = DrawText(window, text, &s, maxWidth, maxLines, skip, target, x, y, raw);
    if (image == nullptr)
        return 0;
    if (target != nullptr)
        return placement == 3 ? 0 : target->rowLength;
    if (placement == 2)
        x = window->clientWidth - image->rowLength;
    else if (placement == 3)
        x = (window->clientWidth - image->rowLength) / 2;
    DrawTvMap(window, x, y, image, nullptr);
    return image->rowLength;
}

int printMessage(System* window, int x, int y, std::uint32_t messageId, TagList tags)
{
    return PrintAt(window, x, y, getMessageText(messageId).c_str(), tags);
}

void DrawLabelledFrame(System* window, int x, int y, int w, int h, int frameKind, const char* text, int align,
                       std::uint8_t colour, TvMap* target)
{
    DrawFrame(window, x, y, w, h, frameKind, target);
    const std::string caption = std::string("  ") + (text != nullptr ? text : "") + "  ";
    const int tw = int(TextExtent(window, caption.c_str(), nullptr, 0, 0, false) >> 16) + 1;
    const int cx = align == 1 ? x + 4 : (align == 2 ? x + w - tw - 4 : x + w / 2 - tw / 2);
    const int fh = builtinGlyphSet().height;
    const int cy = y - fh / 2;
    const int rounded = (tw + 7) & ~7;
    const int spacing = defaultStyle() != nullptr ? defaultStyle()->lineSpacing : 1;
    FillArea(window, cx - 2, cy - 2, rounded + 4, spacing + fh / 2 + 5, colour, target);
    DrawFrame(window, cx - 2, cy - 2, rounded + 4, spacing + fh / 2 + 5, frameKind, target);
    PrintAt(window, cx, cy, caption.c_str(), {{3, unsigned(colour)}});
    FillArea(window, cx - 2, y + 1, 2, 3, colour, target);
    FillArea(window, cx + rounded, y + 1, 2, 3, colour, target);
}

std::size_t StripFormatCodes(const char* text, std::string& out)
{
    out.clear();
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p != '|') {
            out.push_back(*p);
            continue;
        }
        const char code = p[1];
        auto drop = [&p](int n) {
            for (int i = 1; i < n && p[1] != '\0'; ++i)
                ++p;
        };
        if (code == 'I' || code == 't')
            drop(5);
        else if (code == 'c')
            drop(4);
        else if (code == 'g')
            drop(10);
        else if (code == '|') {
            out.push_back('|');
            ++p;
        }
    }
    return out.size();
}

void MarkHotKeyLetter(const char* text, std::string& out)
{
    out.clear();
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '&' && p[1] != '\0') {
            out += "|U";
            out.push_back(*++p);
            out += "|u";
        } else {
            out.push_back(*p);
        }
    }
}

std::string plainText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out.push_back(c);
        if (c == '|')
            out.push_back('|');
    }
    return out;
}

std::string plainMessage(const char* text)
{
    return plainText(ExpandProductTokens(text != nullptr ? text : ""));
}

} // namespace Tovra
