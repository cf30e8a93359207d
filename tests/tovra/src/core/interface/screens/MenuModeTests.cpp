// The menu tree of a run whose source is already on a peer: the Action
// menu is the root, with no main, peer or TovraCast menus, and no choice
// from the main menu can be waited for.
#include "interface/screens/ScreenMachineFixture.h"
#include "Gui/Components/Screen.h"
#include "Gui/Device/Win32GD.h"
#include "Platform/Gdi.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "ErrorCodeOf.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/system/Drawing.h"

#include <cstdint>
#include <set>
#include <vector>

namespace Tovra {
namespace {

using MenuMode = Testing::ScreenMachineFixture;
namespace Usage = Testing::Usage;

TEST_F(MenuMode, ASourceOnAPeerLeavesOnlyTheActionMenusAndNoMainMenu)
{
    ui().CreateMenus();
    EXPECT_NE(ui().mainMenu(), nullptr);
    ui().CloseMenus();

    ui().setSourceOnLinkCheck(+[] { return true; });
    ui().CreateMenus();
    EXPECT_EQ(ui().mainMenu(), nullptr);
    EXPECT_EQ(ui().PaintSelectMode(), 0);
    ui().CloseMenus();
    ui().setSourceOnLinkCheck(nullptr);
}

// The main window drawn again draws its menu again: the submenu arrows and
// the separators right of the rows come back with the rows.
TEST_F(MenuMode, TheMainWindowDrawnAgainDrawsItsMenusArrowsAndSeparatorsAgain)
{
    ui().CreateMenus();
    Menu* menu = ui().mainMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->ShowMenu(30, 230, 1));
    const auto marks = [menu] {
        std::vector<std::uint8_t> pixels;
        const int right = menu->x + menu->clientX + menu->clientWidth;
        for (int y = menu->y; y < menu->y + menu->height; ++y)
            for (int x = right - 14; x < right - 2; ++x)
                if (const std::uint8_t* p = screenPixel(x, y))
                    pixels.push_back(*p);
        return pixels;
    };
    const std::vector<std::uint8_t> shown = marks();
    ASSERT_FALSE(shown.empty());
    ASSERT_GT(std::set<std::uint8_t>(shown.begin(), shown.end()).size(), 1u) << "no arrows";
    Window::Redraw(ui().mainWindow());
    EXPECT_EQ(marks(), shown);
    ui().CloseMenus();
}

// Closing the program's window while the main menu waits for its choice
// chooses Quit; while something else is open over the menu (here a run
// between two choices) it asks the quit question at once, and No goes on.
TEST_F(MenuMode, ClosingTheWindowChoosesQuitOnTheMenuAndAsksOverAnythingElse)
{
    const auto close = [] {
        Platform::injectClose(static_cast<Gui::Win32GD&>(*Gui::Screen::instance()->device()).window());
    };
    ui().CreateMenus();
    then(close);
    EXPECT_EQ(ui().PaintSelectMode(), 80);
    EXPECT_TRUE(ui().mainMenu()->isShown());
    EXPECT_FALSE(ui().mainMenuOpen());
    EXPECT_TRUE(requestersSeen().empty());

    close();
    press(Usage::letter('n'));
    for (int i = 0; i < 50 && inputState().quitRequest == 0 && requestersSeen().empty(); ++i)
        IdleTick();
    while (!script().empty())
        IdleTick();
    ASSERT_EQ(requestersSeen().size(), 1u);
    EXPECT_NE(requestersSeen()[0].find("Are you sure you want to quit?"), std::string::npos) << requestersSeen()[0];
    EXPECT_EQ(inputState().quitRequest, 0u);
    EXPECT_FALSE(userAborted());

    // Escape is No too; Yes ends the run with the user's abort.
    for (const auto& [key, ends] : {std::pair{Usage::kEscape, false}, std::pair{Usage::letter('y'), true}}) {
        requestersSeen().clear();
        close();
        press(key);
        const int code = Testing::errorCodeOf([] {
            for (int i = 0; i < 50 && inputState().quitRequest == 0 && requestersSeen().empty(); ++i)
                IdleTick();
            while (!script().empty())
                IdleTick();
        });
        EXPECT_EQ(requestersSeen().size(), 1u);
        EXPECT_EQ(code, ends ? static_cast<int>(ERROR_USER_ABORT) : 0);
        EXPECT_EQ(userAborted(), ends);
        EXPECT_EQ(inputState().quitRequest, 0u);
    }
    ui().CloseMenus();
}

} // namespace
} // namespace Tovra
