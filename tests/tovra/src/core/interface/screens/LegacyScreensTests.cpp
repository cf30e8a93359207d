// The legacy interface's questions with nobody to ask, and its screen on
// the offscreen display: the progress bar, screen images and the dump,
// requesters answered by keys and the menus walked by keys.
#include "../../system/LegacyUiFixture.h"

#include "Gui/Components/Screen.h"
#include "Gui/Device/Win32GD.h"
#include "Platform/Gdi.h"
#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/controls/ProgressBar.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/interface/screens/MainWindow.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Tovra {
namespace {

using Testing::LegacyUiFixture;

TEST_F(LegacyUiFixture, WithNobodyToAskThePresetAnswersAndNoWhereItWouldAsk)
{
    struct Case {
        bool batch;
        bool defaultYes;
        int preset;
        bool yes;
    } cases[] = {
        {true, true, 0, true},  {true, false, 0, false}, {true, false, 1, true},  {true, true, 2, false},
        {false, true, 0, true}, {false, false, 1, true}, {false, true, 2, false}, {false, true, 3, false},
        {true, true, 3, false}, // asks even in batch mode: nobody, so no
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "batch " << c.batch << " default " << c.defaultYes << " preset "
                                        << c.preset);
        legacyRunFlags().batch = c.batch;
        EXPECT_EQ(AskYesNo("Proceed?", 0, c.defaultYes, c.preset), c.yes);
        EXPECT_EQ(AskRetryCancel("Again?", 0, REQ_GENERIC_QUESTION_TITLE, c.defaultYes, c.preset), c.yes);
    }
    legacyRunFlags().batch = true;
    EXPECT_TRUE(AskYesNoTitled("Title", "Body"));
    std::string text = "kept";
    EXPECT_TRUE(AskString("Title", "Body", text, 10, true, 0));
    legacyRunFlags().batch = false;
    EXPECT_FALSE(AskYesNoTitled("Title", "Body"));
    EXPECT_EQ(Requester_Basic("Body", 0, 0, "&OK", "Title", {}), 0);
    EXPECT_EQ(RequestString("Name", "Title", text, 10, 0, 0), 0);
    EXPECT_EQ(text, "kept");
    char name[16] = "A:\\PROPOSED";
    EXPECT_TRUE(askForText("Title", "Where?", name, sizeof name));
    EXPECT_STREQ(name, "A:\\PROPOSED");
    EXPECT_FALSE(legacyScreenState().screensOpen);
}

class LegacyScreen : public LegacyUiFixture {
protected:
    void SetUp() override
    {
        LegacyUiFixture::SetUp();
        openScreens();
    }

    static std::uint8_t pixel(int x, int y) { return *screenPixel(x, y); }

    // Presses and releases a key (USB usage) and runs the queue dry.
    static void press(std::uint32_t usage)
    {
        Platform::injectKey(usage, true);
        Platform::injectKey(usage, false);
        pump();
    }
    static void pump()
    {
        for (int i = 0; i < 50; ++i)
            ProcessNextMessage();
    }
};

constexpr std::uint32_t kUsageN = 0x11, kUsageL = 0x0F, kUsageD = 0x07, kUsageEnter = 0x28, kUsageEscape = 0x29;

TEST_F(LegacyScreen, OpensWithTheMainWindowAndStatusBar)
{
    EXPECT_TRUE(ui().screensOpen());
    EXPECT_TRUE(legacyScreenState().screensOpen);
    ASSERT_NE(ui().mainWindow(), nullptr);
    EXPECT_EQ(ui().mainWindow()->x, 20);
    EXPECT_EQ(ui().mainWindow()->y, 30);
    EXPECT_EQ(ui().mainWindow()->width, 600);
    EXPECT_EQ(ui().mainWindow()->height, 390);
    EXPECT_EQ(pixel(320, 240), ui().mainWindow()->fillColour);
    ui().showStatusMessage("Status text");
    ui().closeScreens();
    EXPECT_FALSE(legacyScreenState().screensOpen);
    EXPECT_EQ(uiState().root, nullptr);
}

TEST_F(LegacyScreen, TheProgressBarPaintsOnlyWhatEachValueAdds)
{
    const auto openBar = [this](ProgressBar& bar) {
        return ProgressBar::Open(&bar, 0,
                                 {{CTL_WIDTH, 204},
                                  {CTL_HEIGHT, 20},
                                  {CTL_X, 100},
                                  {CTL_Y, 100},
                                  {CTL_PARENT, static_cast<System*>(ui().mainWindow())}});
    };
    ProgressBar bar;
    ASSERT_TRUE(openBar(bar));
    ASSERT_EQ(bar.clientWidth, 200);
    const int x0 = bar.x + bar.clientX, y = bar.y + bar.clientY + 2;
    const std::uint8_t filled = bar.outlineColour, empty = bar.fillColour;
    ASSERT_NE(filled, empty);
    const auto filledUpTo = [&] {
        int n = 0;
        while (n < 200 && pixel(x0 + n, y) == filled)
            ++n;
        for (int i = n; i < 200; ++i)
            if (pixel(x0 + i, y) != empty)
                return -1;
        return n;
    };
    struct Step {
        int value;
        int pixels;
    } steps[] = {{0, 0}, {50, 100}, {75, 150}, {75, 150}, {30, 0}, {40, 80}, {250, 200}};
    for (const Step& s : steps) {
        ProgressBar::SetValue(&bar, s.value);
        EXPECT_EQ(filledUpTo(), s.pixels) << s.value;
    }
    ProgressBar::Close(&bar);

    // A bar opened after one that ended at 100 shows a first 100 too.
    ProgressBar next;
    ASSERT_TRUE(openBar(next));
    ProgressBar::SetValue(&next, 100);
    EXPECT_EQ(filledUpTo(), 200);
    ProgressBar::Close(&next);
}

TEST_F(LegacyScreen, AGrabbedAreaComesBackAndTheDumpIsTheScreenAsABitmap)
{
    System* root = uiState().root;
    TvMap* saved = SaveScreenArea(root, 40, 40, 13, 10);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->rowLength, 16);
    const std::uint8_t before = pixel(45, 45);
    FillArea(root, 40, 40, 13, 10, std::uint8_t(before ^ 1));
    EXPECT_NE(pixel(45, 45), before);
    RestoreTvMap(root, saved);
    EXPECT_EQ(pixel(45, 45), before);
    FreeTvMap(root, saved);
    EXPECT_EQ(SaveScreenArea(root, 700, 10, 5, 5), nullptr);

    FillArea(root, 0, 479, 640, 1, 8);
    ASSERT_EQ(pixel(639, 479), 8);
    TvMap* whole = SaveScreenArea(root, 0, 0, 640, 480);
    ASSERT_NE(whole, nullptr);
    const std::string bmp = screenDumpBytes(*whole);
    FreeTvMap(root, whole);
    ASSERT_EQ(bmp.size(), 308278u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(bmp.substr(1078, 640), std::string(640, '\x08'));
    // Blue, green, red, 0 for each of the 256 entries; only 16 are used.
    const std::uint8_t table[16][3] = {{0, 0, 0},       {57, 57, 57},    {98, 98, 98},    {116, 116, 116},
                                       {132, 132, 132}, {149, 149, 149}, {0, 0, 255},     {206, 206, 206},
                                       {255, 255, 255}, {255, 169, 151}, {59, 103, 162},  {0, 134, 255},
                                       {176, 0, 4},     {176, 160, 144}, {255, 255, 0},   {182, 182, 182}};
    for (int i = 0; i < 256; ++i) {
        const auto* entry = reinterpret_cast<const std::uint8_t*>(bmp.data() + 54 + 4 * i);
        const std::uint8_t zero[3] = {0, 0, 0};
        const std::uint8_t* rgb = i < 16 ? table[i] : zero;
        EXPECT_EQ(entry[0], rgb[2]) << i;
        EXPECT_EQ(entry[1], rgb[1]) << i;
        EXPECT_EQ(entry[2], rgb[0]) << i;
        EXPECT_EQ(entry[3], 0) << i;
    }
}

TEST_F(LegacyScreen, ARequesterAnswersWithTheButtonOfItsHotKeyOrEscape)
{
    Requester_Basic("Go on?", 0, 1, "&Yes||&No", "Question:", {{REQ_NOWAIT, 1}});
    EXPECT_EQ(requesterAnswer(), kNoRequesterAnswer);
    press(kUsageN);
    EXPECT_EQ(requesterAnswer(), 2);
    CloseMessageWindow();

    Requester_Basic("Go on?", 0, 1, "&Yes||&No", "Question:", {{REQ_NOWAIT, 1}});
    press(kUsageEscape);
    EXPECT_EQ(requesterAnswer(), 0);
    CloseMessageWindow();
}

// The pixels of a colour in an area of the screen.
int countColour(int x0, int y0, int w, int h, std::uint8_t colour)
{
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            n += *screenPixel(x, y) == colour ? 1 : 0;
    return n;
}

// The body is drawn in the requester's text colour, which is not its face's.
TEST_F(LegacyScreen, ARequesterBodyShowsInItsTextColourOnItsFace)
{
    Requester_Basic("", 0, 0, "&OK", "Question:", {{REQ_NOWAIT, 1}});
    auto* req = static_cast<Window*>(uiState().activeWindow);
    ASSERT_NE(req, nullptr);
    const std::uint8_t text = req->textColour;
    EXPECT_NE(text, req->fillColour);
    const int x = req->x + req->clientX + 10, y = req->y + req->clientY + 10;
    const int empty = countColour(x, y, 200, 12, text);
    CloseMessageWindow();
    Requester_Basic("Are you sure?", 0, 0, "&OK", "Question:", {{REQ_NOWAIT, 1}});
    EXPECT_GT(countColour(x, y, 200, 12, text), empty + 20);
    CloseMessageWindow();
}

// The status line draws a message's codes and a name as written: a
// colour code of the text colours the name, a name's bars are its own.
TEST_F(LegacyScreen, TheStatusLineDrawsTheCodesOfItsMessageAndNamesAsWritten)
{
    constexpr std::uint8_t kPath = 8;
    ui().showStatusMarkup(("Current path is |c08 " + plainText("C:\\|c12x")).c_str());
    const int marked = countColour(0, 450, 640, 30, kPath);
    ui().showStatusMessage("Current path is C:\\|c08x");
    const int plain = countColour(0, 450, 640, 30, kPath);
    EXPECT_GT(marked, 40) << "the path in colour 8";
    EXPECT_EQ(countColour(0, 450, 640, 30, 12), 0) << "the name's code is not a code";
    EXPECT_EQ(plain, 0) << "a plain text's bar is drawn, not read";
}

TEST_F(LegacyScreen, ARequesterIconOfSeveralFramesShowsItsFirstUntilTheRequesterCloses)
{
    const auto count = [](std::uint8_t colour) {
        int n = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                n += *screenPixel(x, y) == colour ? 1 : 0;
        return n;
    };
    // Two frames of 8 x 8: colour 14 above, colour 13 below.
    TvMap* icon = CreateTvMap(nullptr, 8, 16, 13, TvMapFlag::kPixels);
    ASSERT_NE(icon, nullptr);
    FillArea(nullptr, 0, 0, 8, 8, 14, icon);
    icon->frameCount = 2;
    const int first = count(14), second = count(13);
    Requester_Basic("Working", 0, 0, "&OK", "Icon", {{REQ_ICON, icon}, {REQ_NOWAIT, 1}});
    EXPECT_EQ(count(14), first + 64);
    EXPECT_EQ(count(13), second);
    CloseMessageWindow();
    EXPECT_EQ(count(14), first);
    FreeTvMap(nullptr, icon);
}

TEST_F(LegacyScreen, TheMainMenuOpensItsSubmenusByHotKeyAndEscapeStepsBack)
{
    ui().CreateMenus();
    Menu* main = ui().mainMenu();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->ShowMenu(30, 230, 0));
    EXPECT_FALSE(main->ShowMenu(30, 230, 0));
    EXPECT_LE(main->y + main->height, 370 + 1);
    // Without a network the peer and multicast entries are greyed.
    EXPECT_TRUE(main->FindItem(110)->disabled);
    EXPECT_TRUE(main->FindItem(109)->disabled);

    press(kUsageL);
    Menu* action = main->FindItem(101)->submenu;
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isShown());
    press(kUsageD);
    Menu* disk = action->FindItem(9)->submenu;
    ASSERT_NE(disk, nullptr);
    EXPECT_TRUE(disk->isShown());
    press(kUsageEscape);
    EXPECT_FALSE(disk->isShown());
    EXPECT_TRUE(action->isShown());

    pendingMenuCommand() = 0;
    press(kUsageD);
    press(kUsageEnter); // the first item of the disk menu
    EXPECT_EQ(pendingMenuCommand(), disk->items()->id);
    EXPECT_FALSE(disk->isShown());
    EXPECT_FALSE(action->isShown());
    EXPECT_TRUE(main->isShown()); // the main menu stays open
    ui().CloseMenus();
}

} // namespace
} // namespace Tovra
