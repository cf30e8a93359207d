// Fonts written from a known glyph table: loading and its refusals, lookups
// by family and size, and one line of rich text measured and drawn on a
// screen of the offscreen display.
#include "Corvane/CorvaneMgr.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Components/Graphics.h"
#include "Gui/Components/Screen.h"
#include "Gui/Components/Window.h"
#include "Gui/Events/Application.h"
#include "Gui/Fonts/Font.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "Utilities/Services/ApplicationPathServer.h"
#include "XmlReader/Parser.h"

#include "FontTestSupport.h"
#include "GuiTestSupport.h"
#include "Platform/HostFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

using namespace Tovra::Gui;
using GuiTest::fontFile;
using GuiTest::sampleFont;

namespace {

void set32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

void set16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v)
{
    bytes[at] = std::uint8_t(v);
    bytes[at + 1] = std::uint8_t(v >> 8);
}

TEST(FontCollection, LoadsTheGlyphTableAndBitmap)
{
    FontCollection collection;
    const auto file = fontFile({sampleFont(u"ab", 9), sampleFont(u"abc", 11)});
    ASSERT_TRUE(collection.load(file.data(), file.size()));
    ASSERT_EQ(collection.fonts().size(), 2u);
    const Font::Data& even = *collection.fonts()[0];
    const Font::Data& odd = *collection.fonts()[1];
    EXPECT_EQ(even.name, u"ab");
    EXPECT_EQ(even.size, 9);
    EXPECT_EQ(odd.name, u"abc");
    EXPECT_EQ(odd.size, 11);
    EXPECT_EQ(odd.height, 6);
    EXPECT_EQ(odd.ascent, 4);
    EXPECT_EQ(odd.descent(), 2);
    ASSERT_EQ(odd.glyphs.size(), 5u);
    EXPECT_EQ(odd.bitmap.width(), 9);
    EXPECT_EQ(odd.bitmap.depth(), 1);
    // 'A' starts at column 2; its top row is ".#.".
    const Font::Glyph* a = Font::findGlyph(odd, u'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->imageColumn, 2u);
    EXPECT_EQ(odd.imageEnd(*a), 5u);
    EXPECT_EQ(odd.bitmap.getPixel(2, 0), 0u);
    EXPECT_EQ(odd.bitmap.getPixel(3, 0), 1u);
    // The last glyph runs to the bitmap's width.
    EXPECT_EQ(odd.imageEnd(odd.glyphs.back()), 9u);
    EXPECT_EQ(Font::findGlyph(odd, u'Z')->code, u'?');
    EXPECT_EQ(collection.familyNames(), (std::vector<std::u16string>{u"ab", u"abc"}));
}

TEST(FontCollection, MagicAndEndMarkerAloneAddNothing)
{
    FontCollection collection;
    const auto file = fontFile({});
    EXPECT_TRUE(collection.load(file.data(), file.size()));
    EXPECT_TRUE(collection.fonts().empty());
    EXPECT_EQ(defaultFont(), nullptr);
    EXPECT_FALSE(collection.load(nullptr, 0));
}

// The sample record named "sample": length at 4, name at 12, size at 26,
// bitmap width 28, height 32, pixel bytes 36, glyph count 46, glyphs from
// 48 ('|' imageColumn at 84), pixels from 88 to 112, end marker at 112.
TEST(FontCollection, DamagedRecordsAreRefusedAndTheirFileLeavesNoFont)
{
    const auto good = fontFile({sampleFont()});
    ASSERT_EQ(good.size(), 116u);
    using Damage = std::pair<const char*, void (*)(std::vector<std::uint8_t>&)>;
    const Damage cases[] = {
        {"wrong magic", [](auto& b) { b[0] = 0; }},
        {"length 1", [](auto& b) { set32(b, 4, 1); }},
        {"length 3", [](auto& b) { set32(b, 4, 3); }},
        {"length past the file", [](auto& b) { set32(b, 4, 200); }},
        {"name without its end",
         [](auto& b) {
             set32(b, 4, 12);
             set32(b, 16, 0);
         }},
        {"glyph count past the record", [](auto& b) { set16(b, 46, 6); }},
        {"pixel bytes past the record", [](auto& b) { set32(b, 36, 100); }},
        {"pixel bytes short of the bitmap", [](auto& b) { set32(b, 36, 8); }},
        {"font height past the bitmap", [](auto& b) { set32(b, 32, 1); }},
        {"bitmap width out of range", [](auto& b) { set32(b, 28, 0xFFFFFFFFu); }},
        {"imageColumn past the bitmap", [](auto& b) { set32(b, 84, 10); }},
        {"no end marker", [](auto& b) { b.resize(112); }},
        {"cut short", [](auto& b) { b.resize(100); }},
        {"second record cut short",
         [](auto& b) {
             const auto record = fontFile({sampleFont()});
             b.resize(112);
             b.insert(b.end(), record.begin() + 4, record.begin() + 60);
         }},
    };
    for (const auto& [what, damage] : cases) {
        FontCollection collection;
        ASSERT_TRUE(collection.load(good.data(), good.size()));
        auto bad = good;
        damage(bad);
        EXPECT_FALSE(collection.load(bad.data(), bad.size())) << what;
        EXPECT_EQ(collection.fonts().size(), 1u) << what;
    }
}

TEST(FontCollection, FindFontTakesTheNearestSizeOfTheFamily)
{
    EXPECT_EQ(findFont(u"sample", 10), nullptr);
    FontCollection collection;
    EXPECT_EQ(findFont(10), nullptr);
    const auto file = fontFile(
        {sampleFont(u"sample", 10), sampleFont(u"sample", 14), sampleFont(u"Other", 12), sampleFont(u"sample", 20)});
    ASSERT_TRUE(collection.load(file.data(), file.size()));
    const auto fonts = collection.fonts();
    EXPECT_EQ(findFont(u"missing", 12), fonts[0]);
    EXPECT_EQ(findFont(u"SAMPLE", 14), fonts[1]);
    EXPECT_EQ(findFont(u"sample", 16), fonts[1]);
    EXPECT_EQ(findFont(u"sample", 99), fonts[3]);
    EXPECT_EQ(findFont(u"other", 1), fonts[2]);
    EXPECT_EQ(findFont(12), fonts[0]);
    EXPECT_EQ(defaultFont(), fonts[0]);
    EXPECT_EQ(collection.fontsNamed(u"Sample").size(), 3u);
    EXPECT_EQ(collection.familyNames(), (std::vector<std::u16string>{u"other", u"sample"}));
    collection.deleteFonts(0, 2);
    EXPECT_EQ(collection.firstFont(), fonts[2]);
}

TEST(FontCollection, MissingDefaultCharFallsBackToTheFirstGlyph)
{
    FontCollection collection;
    auto font = sampleFont();
    font.defaultChar = u'x';
    const auto file = fontFile({font});
    ASSERT_TRUE(collection.load(file.data(), file.size()));
    EXPECT_EQ(Font::findGlyph(*collection.firstFont(), u'Z')->code, u' ');
}

// Font files named as the program names them: found in its folder on drive
// T: by the application path service.
class FontFileTest : public Tovra::Platform::Testing::HostFolderTest {};

TEST_F(FontFileTest, FileIsFoundInTheProgramsFolder)
{
    auto bytes = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    ASSERT_EQ(std::system(("mkdir '" + dir_ + "/app'").c_str()), 0);
    writeFile("app/tovra.fnt", bytes(fontFile({sampleFont(u"file", 12)})));
    auto damaged = fontFile({sampleFont(u"cut", 12)});
    damaged.resize(damaged.size() - 4);
    writeFile("app/cut.fnt", bytes(damaged));

    Corvane::CorvaneMgr manager(false);
    ASSERT_TRUE(manager.addObject(new Tovra::Utilities::ConfigurationServer(), false));
    ASSERT_TRUE(manager.addObject(new Tovra::Utilities::ResourceManager(), false));
    ASSERT_TRUE(manager.addObject(new Tovra::Utilities::ApplicationPathServer(manager), false));
    const char* arguments[] = {"T:\\app\\tovra.exe"};
    Tovra::Utilities::ApplicationPathServer::setApplicationPath(1, arguments);

    FontCollection collection;
    EXPECT_TRUE(collection.load(std::string("tovra.fnt")));
    ASSERT_EQ(collection.fonts().size(), 1u);
    EXPECT_EQ(collection.firstFont()->name, u"file");
    EXPECT_FALSE(collection.load(std::string("missing.fnt")));
    EXPECT_FALSE(collection.load(std::string("cut.fnt")));
    EXPECT_EQ(collection.fonts().size(), 1u);
}

class TextTest : public GuiTest::ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        const auto file = fontFile({sampleFont()});
        ASSERT_TRUE(fonts.load(file.data(), file.size()));
        window = new Window(standardColour(0), standardColour(7), fonts.firstFont());
        window->setBounds(Rect(0, 0, 60, 30));
        window->setVisible(true);
        dispatchAll();
        window->invalidRegion().unite(Rect(0, 0, 640, 480));
    }
    static std::shared_ptr<Tovra::Xml::Node> rich(const std::string& text)
    {
        std::shared_ptr<Tovra::Xml::Node> nodes;
        Tovra::Xml::Parser parser;
        parser.parseFragment(nodes, ("<?xml version='1.0' encoding='UTF-8'?>" + text).c_str());
        return nodes;
    }
    // Ink of colour 19 on the window's area.
    static std::set<std::pair<int, int>> ink()
    {
        std::set<std::pair<int, int>> points;
        const Bitmap& b = *Screen::instance()->bitmap();
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x)
                if (b.getPixel(x, y) == 19u)
                    points.insert({x, y});
        return points;
    }
    // The glyph table's ink for plain text with the top at (x, y).
    static std::set<std::pair<int, int>> expectedInk(const std::u16string& text, int x, int y)
    {
        std::set<std::pair<int, int>> points;
        const auto font = sampleFont();
        for (char16_t c : text) {
            for (const auto& g : font.glyphs) {
                if (g.code != c)
                    continue;
                for (int row = 0; row < int(g.rows.size()); ++row)
                    for (int col = 0; col < int(g.rows[std::size_t(row)].size()); ++col)
                        if (g.rows[std::size_t(row)][std::size_t(col)] == '#')
                            points.insert({x + g.leftBearing + col, y + row});
                x += g.advanceWidth;
            }
        }
        return points;
    }
    Graphics painter()
    {
        Graphics g(*window);
        g.fillRect(Rect(0, 0, 60, 30), standardColour(0), standardColour(0));
        g.pen().foreground = standardColour(19);
        return g;
    }

    FontCollection fonts;
    Window* window = nullptr;
};

TEST_F(TextTest, PlainTextHitsTheGlyphTablesPixels)
{
    Graphics g = painter();
    EXPECT_EQ(g.drawString({10, 10}, 0, u"A|g\x01\tA"), Point(27, 10));
    EXPECT_EQ(ink(), expectedInk(u"A|g A", 10, 10));
    // A line ascent puts the baseline that far below the position.
    g.fillRect(Rect(0, 0, 60, 30), standardColour(0), standardColour(0));
    g.drawString({10, 10}, 7, u"g");
    EXPECT_EQ(ink(), expectedInk(u"g", 10, 13));
}

TEST_F(TextTest, BoldDrawsTwiceOnePixelApartAndAdvancesOneMore)
{
    Graphics g = painter();
    g.setTextFlags(Graphics::kBold);
    EXPECT_EQ(g.measureString(u"AA").width, 10);
    EXPECT_EQ(g.drawString({10, 10}, 0, u"AA"), Point(20, 10));
    auto expected = expectedInk(u"A", 10, 10);
    for (const auto& [x, y] : expectedInk(u"A", 11, 10))
        expected.insert({x, y});
    for (const auto& [x, y] : expectedInk(u"A", 15, 10))
        expected.insert({x, y});
    for (const auto& [x, y] : expectedInk(u"A", 16, 10))
        expected.insert({x, y});
    EXPECT_EQ(ink(), expected);
}

TEST_F(TextTest, ItalicLeansBandsOfTwoRowsAndAddsThreeAfterTheRun)
{
    Graphics g = painter();
    g.setTextFlags(Graphics::kItalic);
    g.drawString({10, 10}, 0, u"|");
    // Descent 2: the bottom band moves one left, each band above one right.
    EXPECT_EQ(ink(), (std::set<std::pair<int, int>>{{12, 10}, {12, 11}, {11, 12}, {11, 13}, {10, 14}, {10, 15}}));
    g.setTextFlags(0);
    EXPECT_EQ(g.measureText(rich("<i>A</i>A")).width, 11);
    EXPECT_EQ(g.measureText(rich("<i><i>A</i></i>")).width, 7);
    EXPECT_EQ(g.drawText({0, 0}, 0, rich("<i>A</i>A")), Point(11, 0));
}

TEST_F(TextTest, UnderlineCoversTheAdvancesOneBelowTheBaseline)
{
    Graphics g = painter();
    g.setTextFlags(Graphics::kUnderline);
    g.drawString({10, 10}, 0, u"");
    EXPECT_TRUE(ink().empty());
    g.drawString({10, 10}, 0, u"A ");
    auto expected = expectedInk(u"A", 10, 10);
    for (int x = 10; x < 16; ++x)
        expected.insert({x, 15});
    EXPECT_EQ(ink(), expected);
}

TEST_F(TextTest, KeyIsUnderlinedOnlyWithKeyboardCues)
{
    const auto underlined = [&](std::uint32_t flags, const char* text) {
        Graphics g = painter();
        g.setTextFlags(flags);
        g.drawText({10, 10}, 4, rich(text));
        EXPECT_EQ(g.textFlags(), flags);
        return ink().count({10, 15}) == 1;
    };
    EXPECT_TRUE(underlined(Graphics::kKeyboardCues, "<key>A</key>"));
    EXPECT_FALSE(underlined(0, "<key>A</key>"));
    EXPECT_FALSE(underlined(Graphics::kKeyboardCues, "<n><key>A</key></n>"));
    EXPECT_TRUE(underlined(0, "<u>A</u>"));
    EXPECT_FALSE(underlined(Graphics::kUnderline, "<n>A</n>"));
}

TEST_F(TextTest, RectangleAlignmentsPlaceTheMeasuredText)
{
    struct Case {
        Rect rect;
        int horizontal;
        int vertical;
        Point topLeft;
    };
    const Case cases[] = {
        {Rect(0, 0, 40, 20), 0, 0, {0, 0}}, {Rect(0, 0, 40, 20), 1, 1, {16, 7}}, {Rect(0, 0, 40, 20), 2, 2, {32, 14}},
        {Rect(0, 0, 40, 20), 3, 3, {0, 7}}, {Rect(10, 0, 14, 21), 1, 1, {8, 7}}, {Rect(10, 0, 15, 6), 1, 0, {9, 0}},
    };
    for (const Case& c : cases) {
        Graphics g = painter();
        const TextMetrics m = g.measureText(rich("AA"));
        EXPECT_EQ(m.width, 8);
        EXPECT_EQ(m.height, 6);
        EXPECT_EQ(m.ascent, 4);
        EXPECT_EQ(g.drawTextInRect(c.rect, c.horizontal, c.vertical, rich("AA")), Point(c.topLeft.x + 8, c.topLeft.y));
        EXPECT_EQ(ink(), expectedInk(u"AA", c.topLeft.x, c.topLeft.y)) << c.horizontal << c.vertical;
    }
}

TEST_F(TextTest, MissingCharactersDrawTheDefaultGlyph)
{
    Graphics g = painter();
    EXPECT_EQ(g.measureString(u"Z").width, 3);
    g.drawString({10, 10}, 0, u"Z");
    EXPECT_EQ(ink(), expectedInk(u"?", 10, 10));
}

TEST_F(TextTest, FontElementChangesColourAndFallsBackToTheDefaultFamily)
{
    Graphics g = painter();
    g.drawText({10, 10}, 4, rich("<font face='none' size='0x0A' color='#ff0000'>A</font>"));
    EXPECT_EQ(g.font(), fonts.firstFont());
    EXPECT_TRUE(ink().empty());
    EXPECT_EQ(g.measureText(rich("<b></b>")).height, 0);
}

TEST_F(TextTest, ClippedTextDrawsOnlyInsideTheRegion)
{
    window->invalidRegion().subtract(Rect(0, 0, 640, 480));
    window->invalidRegion().unite(Rect(0, 0, 12, 30));
    Graphics g(*window);
    g.pen().foreground = standardColour(19);
    g.drawString({10, 10}, 0, u"AA");
    std::set<std::pair<int, int>> expected;
    for (const auto& p : expectedInk(u"AA", 10, 10))
        if (p.first < 12)
            expected.insert(p);
    EXPECT_EQ(ink(), expected);
}

} // namespace
