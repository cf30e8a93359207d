// Writes the toolkit's font format from a glyph table: each glyph's image as
// rows of '#' (ink) and '.', all rows of one font the same height.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GuiTest {

struct TestGlyph {
    char16_t code;
    std::int8_t leftBearing;
    std::int8_t advanceWidth;
    std::vector<std::string> rows;
};

struct TestFont {
    std::u16string name;
    std::uint16_t size = 10;
    std::uint16_t ascent = 4;
    std::uint16_t defaultChar = u'?';
    std::vector<TestGlyph> glyphs; // sorted by code
};

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One record, its length field first.
inline std::vector<std::uint8_t> fontRecord(const TestFont& font)
{
    const std::uint32_t height = std::uint32_t(font.glyphs.front().rows.size());
    std::uint32_t width = 0;
    for (const TestGlyph& g : font.glyphs)
        width += std::uint32_t(g.rows.front().size());
    const std::uint32_t stride = ((width + 31) / 32) * 4;
    std::vector<std::uint8_t> pixels(stride * height, 0);
    std::uint32_t column = 0;
    for (const TestGlyph& g : font.glyphs) {
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < g.rows[y].size(); ++x)
                if (g.rows[y][x] == '#') {
                    const std::uint32_t c = column + x;
                    pixels[(height - 1 - y) * stride + c / 8] |= std::uint8_t(0x80 >> (c % 8));
                }
        column += std::uint32_t(g.rows.front().size());
    }
    std::vector<std::uint8_t> r(8, 0);
    for (char16_t c : font.name)
        put16(r, c);
    put16(r, 0);
    if ((font.name.size() + 1) % 2 == 0)
        put16(r, 0);
    put16(r, font.size);
    put32(r, width);
    put32(r, height);
    put32(r, std::uint32_t(pixels.size()));
    put16(r, height);
    put16(r, font.ascent);
    put16(r, font.defaultChar);
    put16(r, std::uint32_t(font.glyphs.size()));
    column = 0;
    for (const TestGlyph& g : font.glyphs) {
        put16(r, g.code);
        r.push_back(std::uint8_t(g.leftBearing));
        r.push_back(std::uint8_t(g.advanceWidth));
        put32(r, column);
        column += std::uint32_t(g.rows.front().size());
    }
    r.insert(r.end(), pixels.begin(), pixels.end());
    const std::uint32_t length = std::uint32_t(r.size());
    for (int i = 0; i < 4; ++i)
        r[std::size_t(i)] = std::uint8_t(length >> (8 * i));
    return r;
}

inline std::vector<std::uint8_t> fontFile(const std::vector<TestFont>& fonts, bool endMarker = true)
{
    std::vector<std::uint8_t> out = {0xF0, 0x6E, 0x74, 0x54};
    for (const TestFont& f : fonts) {
        const std::vector<std::uint8_t> r = fontRecord(f);
        out.insert(out.end(), r.begin(), r.end());
    }
    if (endMarker)
        put32(out, 0);
    return out;
}

// Height 6, ascent 4: a space, '?', 'A', 'g' (with a descender) and '|'.
inline TestFont sampleFont(std::u16string name = u"sample", std::uint16_t size = 10)
{
    TestFont f;
    f.name = std::move(name);
    f.size = size;
    f.glyphs = {
        {u' ', 0, 2, {"", "", "", "", "", ""}},
        {u'?', 0, 3, {"##", ".#", "#.", "..", "#.", ".."}},
        {u'A', 0, 4, {".#.", "#.#", "###", "#.#", "...", "..."}},
        {u'g', 0, 4, {"...", "###", "#.#", "###", "..#", "##."}},
        {u'|', 1, 3, {"#", "#", "#", "#", "#", "#"}},
    };
    return f;
}

} // namespace GuiTest
