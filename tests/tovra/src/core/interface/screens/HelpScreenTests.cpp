// The help screen on the offscreen display: chosen from the main menu, its
// list pages and scrolls by keys, Escape or OK closes it and the menu is
// back; its texts by id.
#include "../../system/IconOnScreen.h"
#include "ScreenMachineFixture.h"

#include "tovra/src/core/base/MessageIds/HelpMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/interface/screens/HelpScreen.h"
#include "tovra/src/core/interface/screens/MainWindow.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"
#include "Utilities/StringTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Testing::Usage::letter;
constexpr std::uint32_t kPageDown = 0x4E, kPageUp = 0x4B, kHome = 0x4A, kEnd = 0x4D;

class HelpScreen : public Testing::ScreenMachineFixture {
protected:
    static ListView* helpList()
    {
        for (System* s = uiState().windowList; s != nullptr; s = s->next)
            if (auto* lv = dynamic_cast<ListView*>(s); lv != nullptr && lv->open)
                return lv;
        for (System* s = uiState().windowList; s != nullptr; s = s->prev)
            if (auto* lv = dynamic_cast<ListView*>(s); lv != nullptr && lv->open)
                return lv;
        return nullptr;
    }
    void SetUp() override
    {
        ScreenMachineFixture::SetUp();
        // The help screen waits on the main window: every wait plays steps.
        mainWindow() = nullptr;
    }
    // One cycle of the menus; the run must not quit.
    void cycle()
    {
        bool stop = false;
        EXPECT_EQ(ui().interactiveRun(true, stop), nullptr);
        EXPECT_FALSE(stop);
    }
};

TEST_F(HelpScreen, OpensFromTheHelpMenuPagesAndScrollsAndEscapeBringsTheMenuBack)
{
    int offsets[6] = {-1, -1, -1, -1, -1, -1};
    press(letter('h'));
    then([&] {
        ListView* list = helpList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->parent, ui().mainWindow());
        EXPECT_EQ(uiState().activeWindow, ui().mainWindow()) << "the menu takes no keys";
        EXPECT_EQ(list->itemCount, std::int16_t(helpScreenLines().size()));
        EXPECT_EQ(list->firstItem->text, getMessageText(HELP_TXT_VALID_SWITCHES));
        EXPECT_EQ(list->lastItem->text, getMessageText(HELP_TXT_ADDITIONAL_SWITCHES));
        EXPECT_EQ(list->firstItem->next->flags & ItemFlag::kSeparator, ItemFlag::kSeparator);
        EXPECT_EQ(list->firstItem->next->text, "|t001");
        EXPECT_EQ(list->columnList->title, "|l Switches");
        EXPECT_EQ(list->columnList->width, 562);
        offsets[0] = list->scrollOffset;
    });
    press(kPageDown);
    then([&] { offsets[1] = helpList()->scrollOffset; });
    press(Testing::Usage::kDown);
    then([&] { offsets[2] = helpList()->scrollOffset; });
    press(kEnd);
    then([&] { offsets[3] = helpList()->scrollOffset; });
    press(kPageUp);
    then([&] { offsets[4] = helpList()->scrollOffset; });
    press(kHome);
    then([&] { offsets[5] = helpList()->scrollOffset; });
    press(Testing::Usage::kEscape);
    cycle();

    EXPECT_EQ(offsets[0], 0);
    EXPECT_GT(offsets[1], 200) << "a page of the 305-pixel list";
    EXPECT_EQ(offsets[2], offsets[1] + 13);
    EXPECT_GT(offsets[3], offsets[2]);
    EXPECT_LT(offsets[4], offsets[3]);
    EXPECT_GT(offsets[4], offsets[2]);
    EXPECT_EQ(offsets[5], 0);
    EXPECT_EQ(helpList(), nullptr) << "the list is closed";
    ASSERT_NE(ui().mainMenu(), nullptr);
    EXPECT_TRUE(ui().mainMenu()->isShown());

    // The menu takes its keys again: Help once more, closed by its OK button
    // (Tab from the list, Enter).
    bool opened = false;
    press(letter('h'));
    then([&] { opened = helpList() != nullptr; });
    press(letter('o'));
    then([&] { EXPECT_EQ(pendingMenuCommand(), 82) << "the menu's Options stays out"; });
    press(Testing::Usage::kTab);
    press(Testing::Usage::kEnter);
    cycle();
    EXPECT_TRUE(opened);
    EXPECT_EQ(helpList(), nullptr);
    EXPECT_TRUE(script().empty());
}

// The menu's pixels on the screen.
std::vector<std::uint8_t> menuPixels(const Menu& menu)
{
    std::vector<std::uint8_t> pixels;
    for (int y = menu.y; y < menu.y + menu.height; ++y)
        for (int x = menu.x; x < menu.x + menu.width; ++x)
            pixels.push_back(*screenPixel(x, y));
    return pixels;
}

// The help list covered the menu: when the menu is shown again its pixels
// are those it had before, and the window's logo is back.
TEST_F(HelpScreen, TheMenuIsDrawnAgainAfterTheHelpScreen)
{
    std::vector<std::uint8_t> before, after;
    then([&] { before = menuPixels(*ui().mainMenu()); });
    press(letter('h'));
    press(Testing::Usage::kEscape);
    cycle();
    then([&] { after = menuPixels(*ui().mainMenu()); });
    press(letter('q'));
    press(letter('n'));
    cycle();
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(after == before) << "the menu is not drawn again";
    EXPECT_TRUE(script().empty());
}

TEST_F(HelpScreen, TheSwitchesShowOnTheOpenScreen)
{
    bool shown = false;
    then([&] { shown = helpList() != nullptr; });
    press(Testing::Usage::kEscape);
    EXPECT_TRUE(ui().showHelp());
    EXPECT_TRUE(shown);
    EXPECT_EQ(helpList(), nullptr);
}

// Quit asks with the question icon; No goes on with the menu.
TEST_F(HelpScreen, QuitAsksWithTheQuestionIconAndNoGoesOn)
{
    bool drawn = false;
    press(letter('q'));
    then([&] {
        // The requester at (130, 100); its icon at (10, 8) of its face.
        drawn = Testing::iconShownNear(140, 108, questionIconPicture());
    });
    press(letter('n'));
    cycle();
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(script().empty());
}

struct HelpText {
    std::uint32_t id;
    const char* name;
    const char* text;
};

TEST(HelpTexts, LinesByIdWithTheirMarkUp)
{
    const HelpText kTexts[] = {
        {HELP_TXT_CLONING_SWITCHES, "HELP_TXT_CLONING_SWITCHES", "|c01|BCloning switches:|b"},
        {HELP_TXT_HELP_H, "HELP_TXT_HELP_H", "|t010|c00-H|t080|c01Display this help information"},
        {HELP_TXT_HELP_QUESTION, "HELP_TXT_HELP_QUESTION", "|t010|c00-?|t080|c01Display this help information"},
        {HELP_TXT_SPLIT, "HELP_TXT_SPLIT",
         "|t010|c00-split=|t080|c01Split the image into spans of n MB, e.g. -split=640"},
        {HELP_TXT_BATCH_EXAMPLE1_LINE2, "HELP_TXT_BATCH_EXAMPLE1_LINE2",
         "|t010|c00tovra -clone,mode=copy,src=1,dst=2 -batch"},
        {TXT_TAB_CHAR_004, "TXT_TAB_CHAR_004", "|t004"},
        {HELP_TITLE, "HELP_TITLE", "|l Switches"},
    };
    for (const HelpText& t : kTexts) {
        const Utilities::StringTableEntry* byId = Utilities::findStringTableEntry(t.id);
        ASSERT_NE(byId, nullptr) << t.name;
        EXPECT_STREQ(byId->idName, t.name);
        EXPECT_STREQ(byId->text, t.text) << t.name;
    }
}

// The "|" of a syntax line is written "||": drawn, it reads as typed.
TEST(HelpTexts, SyntaxLinesDrawTheirBarsAndNoCodeEatsTheirLetters)
{
    const struct {
        std::uint32_t id;
        const char* drawn;
    } kLines[] = {
        {HELP_TXT_CLONE_EXAMPLE_LINE2, "-clone,mode={copy|load|dump|pcopy|pload|pdump|prestore|pcreate},"},
        {HELP_TXT_CLONE_EXAMPLE_LINE3, "src={drive|file|drive:partition|@MCsession|@MTx},dst={...},sze..."},
        {HELP_TXT_SZE_LINE2, "sze{F|E|L|n={nnnnM|nnP|F|V}}: F fixed, E expand, L the last grows,"},
        {HELP_TXT_TYPE2, "-type:{PRI|LOG|LVM|DYN={partition,partition}}"},
        {HELP_TXT_CVTAREA_2, "-cvtarea,filename=name,size=n{MB|%},firstcluster=n"},
        {HELP_TXT_CRC32_LINE2, "-crc32,action={create|verify},src=1,crcfile=d:\\disk1.crc"},
    };
    for (const auto& line : kLines) {
        std::string drawn;
        StripFormatCodes(Utilities::findStringTableEntry(line.id)->text, drawn);
        EXPECT_EQ(drawn, line.drawn);
    }
    // Every other bar of every line starts a code of the markup.
    const std::string codes = "tcBbUuIlv|";
    for (const HelpLine& line : helpScreenLines()) {
        const std::string text = Utilities::findStringTableEntry(line.id)->text;
        for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) {
            ASSERT_LT(at + 1, text.size()) << text;
            EXPECT_NE(codes.find(text[at + 1]), std::string::npos) << text;
        }
    }
}

TEST(HelpTexts, EveryLineHasItsOwnTextAndTheGroupsAreSpaced)
{
    std::set<std::uint32_t> texts;
    int spacers = 0;
    for (const HelpLine& line : helpScreenLines()) {
        const Utilities::StringTableEntry* entry = Utilities::findStringTableEntry(line.id);
        ASSERT_NE(entry, nullptr) << line.id;
        // No other table holds the id or the name.
        EXPECT_EQ(Utilities::findStringTableEntry(std::string(entry->idName)), entry) << entry->idName;
        const std::string name = entry->idName;
        if (line.spacer) {
            ++spacers;
            EXPECT_EQ(name.rfind("TXT_TAB_CHAR_", 0), 0u) << name;
            continue;
        }
        EXPECT_EQ(name.rfind("HELP_", 0), 0u) << name;
        EXPECT_TRUE(texts.insert(line.id).second) << "listed twice: " << name;
        EXPECT_NE(std::string(entry->text), "") << name;
    }
    EXPECT_EQ(texts.size(), 199u);
    EXPECT_EQ(spacers, 21);
    EXPECT_EQ(helpScreenLines().size(), 220u);
}

} // namespace
} // namespace Tovra
