// The menu tree of a run whose source is already on a peer: the Action
// menu is the root, with no main, peer or TovraCast menus, and no choice
// from the main menu can be waited for.
#include "interface/screens/ScreenMachineFixture.h"

namespace Tovra {
namespace {

using MenuMode = Testing::ScreenMachineFixture;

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

} // namespace
} // namespace Tovra
