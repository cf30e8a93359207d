// The editor's lines: the built-in font's widths, the wrapping set, the
// cursor after inserts and erases, and marked blocks.
#include "tovra/src/core/controls/TextLine.h"

#include "tovra/src/core/system/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Tovra {
namespace {

TEST(TextLine, TheBuiltInFontMeasuresAsTheScreenDraws)
{
    const TovraTextFont& font = TovraTextFont::instance();
    EXPECT_EQ(font.name, "tovra font");
    EXPECT_EQ(font.height, 12);
    EXPECT_EQ(font.charWidth('0'), 6);
    EXPECT_EQ(font.charWidth(' '), 3);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(font.charWidth(static_cast<unsigned char>(c)),
                  CharWidth(nullptr, static_cast<unsigned char>(c), &builtinGlyphSet()))
            << c;
}

TEST(TextLine, TheBuiltInFontHasTheLegacyWidthsAndInkInsideThem)
{
    // Widths of the printable codes, space to tilde.
    const char* table = "3 2 4 6 6 7 6 3 4 4 6 6 3 4 2 5 6 6 6 6 6 6 6 6 6 6 2 3 5 4 5 5 "
                        "6 5 5 5 5 5 5 5 5 4 5 6 4 6 6 5 5 6 5 5 6 5 6 6 6 6 5 4 5 4 6 6 "
                        "3 5 5 5 5 5 4 5 5 2 4 5 2 8 5 5 5 5 4 5 4 5 5 8 5 5 5 4 2 4 6";
    const GlyphSet& set = builtinGlyphSet();
    const char* p = table;
    for (int c = 32; c < 127; ++c) {
        char* end = nullptr;
        const long width = std::strtol(p, &end, 10);
        ASSERT_NE(end, p);
        p = end;
        EXPECT_EQ(TovraTextFont::instance().charWidth(static_cast<unsigned char>(c)), width) << char(c);
        const std::uint8_t* record = set.glyphs + set.offsets[c];
        ASSERT_EQ(record[0], width) << char(c);
        // The ink fills the glyph up to its one blank gap column, so words
        // stay as far apart as the blank's width says.
        std::vector<bool> column(std::size_t(width), false);
        for (int row = 0; row < set.height; ++row)
            for (int col = 0; col < width; ++col) {
                const int bit = row * int(width) + col;
                if ((record[1 + bit / 8] >> (7 - bit % 8)) & 1)
                    column[std::size_t(col)] = true;
            }
        EXPECT_FALSE(column.back()) << char(c);
        if (c != ' ') {
            EXPECT_TRUE(column.front()) << char(c);
            EXPECT_TRUE(column[std::size_t(width - 2)]) << char(c);
        } else {
            EXPECT_EQ(std::count(column.begin(), column.end(), true), 0);
        }
    }
}

TEST(TextLine, SettingATextWrapsAtTheLastBlankThatFits)
{
    struct Case {
        const char* text;
        int maxWidth;
        const char* kept;
        const char* overflow;
    };
    const Case cases[] = {
        {"fits", 100, "fits", ""},
        // "aaaa " is 5 x 5 + 3: the second word does not fit in 40 pixels.
        {"aaaa bbbb", 40, "aaaa", " bbbb"},
        // One word wider than the line is cut one character before the one
        // that reaches the width.
        {"0000000000", 30, "0000", "000000"},
        {" 000000", 20, " 00", "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextLine line(TovraTextFont::instance(), c.maxWidth);
        line.setText(c.text);
        EXPECT_EQ(line.text(), c.kept);
        EXPECT_EQ(line.overflow(), c.overflow);
        EXPECT_EQ(line.hasOverflow(), c.overflow[0] != '\0');
        EXPECT_EQ(line.cursor(), line.pixelWidth());
        EXPECT_EQ(line.pixelWidth(), line.textWidth(c.kept));
    }
    TextLine longLine(TovraTextFont::instance(), 30000);
    longLine.setText(std::string(300, 'i'));
    EXPECT_EQ(longLine.text().size(), 256u);
    EXPECT_EQ(longLine.overflow().size(), 44u);
}

TEST(TextLine, TheCursorFollowsInsertsAndErasesAndStaysInTheLine)
{
    TextLine line(TovraTextFont::instance(), 100);
    line.setText("abc");
    line.insertAtColumn("X", line.columnOf(1));
    EXPECT_EQ(line.text(), "aXbc");
    EXPECT_EQ(line.cursor(), line.columnOf(2));
    line.eraseAt(0, 2);
    EXPECT_EQ(line.text(), "bc");
    EXPECT_EQ(line.cursor(), 0);
    line.setCursor(0);
    line.cursorLeft();
    EXPECT_EQ(line.cursor(), 0);
    line.setCursor(line.pixelWidth());
    line.cursorRight();
    EXPECT_EQ(line.cursor(), line.pixelWidth());
    EXPECT_EQ(line.indexAt(-5), 0);
    EXPECT_EQ(line.indexAt(1000), 2);
    // An insert that overflows leaves the cursor at the line's end.
    TextLine narrow(TovraTextFont::instance(), 30);
    narrow.setText("00 00");
    narrow.insertAtColumn("000", 0);
    EXPECT_TRUE(narrow.hasOverflow());
    EXPECT_EQ(narrow.cursor(), narrow.pixelWidth());
}

TEST(TextLine, ABlockIsCutOutReplacedAndDeleted)
{
    TovraTextEditorTextLine line;
    line.setMaxWidth(300);
    line.setText("hello world");
    line.setBlock(6, 5);
    ASSERT_TRUE(line.hasBlock());
    EXPECT_EQ(line.before(), "hello ");
    EXPECT_EQ(line.block(), "world");
    EXPECT_EQ(line.textWithoutBlock(), "hello ");
    line.replaceBlock("there");
    EXPECT_EQ(line.text(), "hello there");
    EXPECT_FALSE(line.hasBlock());
    line.extendLeft(173, 5); // from "hello" back to the start
    EXPECT_EQ(line.block(), "hello");
    EXPECT_EQ(line.cursor(), 0);
    line.deleteBlock();
    EXPECT_EQ(line.text(), " there");
    EXPECT_EQ(line.cursor(), 0);
    line.extendRight(183, 0);
    line.extendRight(183, 0);
    EXPECT_EQ(line.block(), " t");
    line.blockContinues = true;
    line.clearBlock();
    EXPECT_FALSE(line.hasBlock());
    line.blockContinues = true;
    EXPECT_TRUE(line.hasBlock()) << "a block running on from a neighbour";
}

} // namespace
} // namespace Tovra
