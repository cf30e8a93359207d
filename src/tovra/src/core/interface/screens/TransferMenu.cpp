// The transfer-option menu: the Action menu with Back (or Quit) at its end.
#include "Core/Trace.h"
#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/DialogMessageIds.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/interface/screens/MainWindow.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/System.h"

namespace Tovra {

std::uint16_t LegacyInterface::SelectTransferOption()
{
    Core::TraceScope scope("SelectTransferOption");
    CloseMenus();
    CreateMenus();
    if (actionMenu_ == nullptr)
        return kTransferMenuBack;
    actionMenu_->AddMenuItem(0, nullptr, -1, 0, nullptr, 0);
    if (legacyRunFlags().back)
        actionMenu_->AddMenuItem(BUTTON_BACK, nullptr, kTransferMenuBack, BUTTON_BACK_HKEY, nullptr, 0);
    else
        actionMenu_->AddMenuItem(BUTTON_QUIT, nullptr, kTransferMenuBack, BUTTON_QUIT_HKEY, nullptr, 0);
    // Shown on its own, the Action menu reports to the main window, not to
    // the main menu it hangs from.
    System* const hangsFrom = actionMenu_->parent;
    actionMenu_->parent = mainWindow();
    actionMenu_->ShowMenu(30, 230, 1);
    // The menu takes the keys (CreateMenus gave them to the main menu).
    uiState().activeWindow = actionMenu_;
    pendingMenuCommand() = 0;
    // Escape closes the menu without a command: that is Back (or Quit) too.
    while (pendingMenuCommand() == 0) {
        if (!actionMenu_->isShown()) {
            while (ProcessNextMessage()) {
            }
            break;
        }
        IdleTick();
    }
    const std::uint16_t command = pendingMenuCommand() != 0 ? pendingMenuCommand() : kTransferMenuBack;
    if (actionMenu_->isShown())
        actionMenu_->CloseMenu(true);
    actionMenu_->parent = hangsFrom;
    uiState().activeWindow = mainMenu_;
    return command;
}

} // namespace Tovra
