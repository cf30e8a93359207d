/*
 * Builds the menu tree, greys entries that the settings or the network rule out, and waits for a
 * choice. Each entry carries a number; the main window's message handler parks a chosen number in
 * pendingMenuCommand(), and PaintSelectMode() polls it until it is no longer 0. The menus are heap
 * objects owned by the interface: CreateMenus() makes them once, and they last until CloseMenus()
 * deletes them.
 */
#include "tovra/src/core/interface/screens/LegacyInterface.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/interface/screens/MainWindow.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

namespace Tovra {

// One value shared by the message handler and the wait loop. As 0 means that nothing is chosen, no
// real command may use it.
std::uint16_t& pendingMenuCommand()
{
    static std::uint16_t command = 0;
    return command;
}

void MainWin::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    if (code == Msg::kMenuSelect) {
        // Numbers from 100 up belong to entries that open a submenu and are not commands: 80 is
        // parked, 109 is ignored. Either way the message counts as handled.
        if (param < 100)
            pendingMenuCommand() = std::uint16_t(param);
        return;
    }
    HandleMessage(this, sender, code, param);
}

namespace {

// The caller owns the new menu and gives it back through release(). A root menu differs only in
// MNT_STAYOPEN.
Menu* makeMenu(Window* owner, std::uint32_t titleId, bool root)
{
    auto* m = new Menu;
    if (root)
        Menu::Open(m, 0,
                   {{CTL_WIDTH, 0},
                    {CTL_HEIGHT, 6},
                    {CTL_X, 0},
                    {CTL_Y, 0},
                    {CTL_TITLEMSG, unsigned(titleId)},
                    {CTL_PARENT, static_cast<System*>(owner)},
                    {MNT_STAYOPEN, 1}});
    else
        Menu::Open(m, 0,
                   {{CTL_WIDTH, 0},
                    {CTL_HEIGHT, 6},
                    {CTL_X, 0},
                    {CTL_Y, 0},
                    {CTL_TITLEMSG, unsigned(titleId)},
                    {CTL_PARENT, static_cast<System*>(owner)}});
    return m;
}

void separator(Menu* m)
{
    m->AddMenuItem(0, nullptr, -1, 0, nullptr, 0);
}

// Shared by both forms of the tree, where the Action menu is either the root or a submenu of the
// main menu. The number 105 is used again in CreateMenus() to grey the Partition entry.
void addActionItems(Menu* action, Menu* disk, Menu* partition, Menu* check)
{
    action->AddMenuItem(MENU_DISK_OPT_DISK, nullptr, 9, MENU_DISK_OPT_DISK_HKEY, disk, 0);
    action->AddMenuItem(MENU_PARTITION_OPT_PARTITION, nullptr, 105, MENU_PARTITION_OPT_PARTITION_HKEY, partition, 0);
    separator(action);
    action->AddMenuItem(MENU_CHECK_OPT_CHECK, nullptr, 106, MENU_CHECK_OPT_CHECK_HKEY, check, 0);
}

// Takes the pointer by reference to null it, since CreateMenus() builds again only when it finds
// null.
void release(Menu*& m)
{
    if (m == nullptr)
        return;
    Menu::Close(m);
    delete m;
    m = nullptr;
}

} // namespace

// The first call builds the tree; later calls only apply the greying again. Nothing here enables
// an entry, so a setting that is turned back on shows only after CloseMenus() and a new build.
// Without a main window no menu is made.
void LegacyInterface::CreateMenus()
{
    Core::TraceScope scope("CreateMenus");
    Window* owner = mainWindow();
    if (owner == nullptr)
        return;
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    // The disk menu stands for the whole tree: it is made first in both forms and released
    // together with the rest.
    if (diskMenu_ == nullptr) {
        diskMenu_ = makeMenu(owner, MENU_DISK, false);
        diskMenu_->AddMenuItem(MENU_DISK_OPT_TO_DISK, nullptr, 40, MENU_DISK_OPT_TO_DISK_HKEY, nullptr, 0);
        diskMenu_->AddMenuItem(MENU_DISK_OPT_TO_IMAGE, nullptr, 41, MENU_DISK_OPT_TO_IMAGE_HKEY, nullptr, 0);
        separator(diskMenu_);
        diskMenu_->AddMenuItem(MENU_DISK_OPT_FROM_IMAGE, nullptr, 42, MENU_DISK_OPT_FROM_IMAGE_HKEY, nullptr, 0);
        partitionMenu_ = makeMenu(owner, MENU_PARTITION, false);
        partitionMenu_->AddMenuItem(MENU_PARTITION_OPT_TO_PARTITION, nullptr, 50, MENU_PARTITION_OPT_TO_PARTITION_HKEY,
                                    nullptr, 0);
        partitionMenu_->AddMenuItem(MENU_PARTITION_OPT_TO_IMAGE, nullptr, 51, MENU_PARTITION_OPT_TO_IMAGE_HKEY, nullptr,
                                    0);
        separator(partitionMenu_);
        partitionMenu_->AddMenuItem(MENU_PARTITION_OPT_FROM_IMAGE, nullptr, 52, MENU_PARTITION_OPT_FROM_IMAGE_HKEY,
                                    nullptr, 0);
        checkMenu_ = makeMenu(owner, MENU_CHECK, false);
        checkMenu_->AddMenuItem(MENU_CHECK_OPT_IMAGE_FILE, nullptr, 61, MENU_CHECK_OPT_IMAGE_FILE_HKEY, nullptr, 0);
        separator(checkMenu_);
        checkMenu_->AddMenuItem(MENU_CHECK_OPT_DISK, nullptr, 60, MENU_CHECK_OPT_DISK_HKEY, nullptr, 0);

        // In this form mainMenu_ and the network menus stay null, so code that uses them has to
        // allow for that.
        if (sourceOnLinkCheck_ != nullptr && sourceOnLinkCheck_()) {
            // Only the operations of the link are offered: no main menu.
            actionMenu_ = makeMenu(owner, MENU_ACTION, true);
            addActionItems(actionMenu_, diskMenu_, partitionMenu_, checkMenu_);
        } else {
            peerMenu_ = makeMenu(owner, MENU_PEERTOPEER, false);
            tcpipMenu_ = makeMenu(owner, MENU_TCPIP, false);
            tcpipMenu_->AddMenuItem(MENU_TCPIP_OPT_SLAVE, nullptr, 10, MENU_TCPIP_OPT_SLAVE_HKEY, nullptr, 0);
            separator(tcpipMenu_);
            tcpipMenu_->AddMenuItem(MENU_TCPIP_OPT_MASTER, nullptr, 11, MENU_TCPIP_OPT_MASTER_HKEY, nullptr, 0);
            castMenu_ = makeMenu(owner, MENU_UDM, false);
            castMenu_->AddMenuItem(MENU_MAIN_OPT_UDM_MULTICAST, nullptr, 20, MENU_MAIN_OPT_UDM_MULTICAST_HKEY, nullptr,
                                   0);
            castMenu_->AddMenuItem(MENU_MAIN_OPT_UDM_DIRECTED_BROADCAST, nullptr, 21,
                                   MENU_MAIN_OPT_UDM_DIRECTED_BROADCAST_HKEY, nullptr, 0);
            castMenu_->AddMenuItem(MENU_MAIN_OPT_UDM_UNICAST, nullptr, 22, MENU_MAIN_OPT_UDM_UNICAST_HKEY, nullptr, 0);
            actionMenu_ = makeMenu(owner, MENU_ACTION, false);
            mainMenu_ = makeMenu(owner, MENU_MAIN_TITLE, true);
            // An entry takes the pointer of the submenu it opens, so that menu has to exist
            // already, though its own entries may be added later.
            mainMenu_->AddMenuItem(MENU_MAIN_OPT_LOCAL, nullptr, 101, MENU_MAIN_OPT_LOCAL_HKEY, actionMenu_, 0);
            separator(mainMenu_);
            mainMenu_->AddMenuItem(MENU_MAIN_OPT_PEERTOPEER, nullptr, 110, MENU_MAIN_OPT_PEERTOPEER_HKEY, peerMenu_, 0);
            mainMenu_->AddMenuItem(MENU_MAIN_OPT_UDM, nullptr, 109, MENU_MAIN_OPT_UDM_HKEY, castMenu_, 0);
            separator(mainMenu_);
            mainMenu_->AddMenuItem(MENU_MAIN_OPT_OPTIONS, nullptr, 81, MENU_MAIN_OPT_OPTIONS_HKEY, nullptr, 0);
            mainMenu_->AddMenuItem(MENU_MAIN_OPT_HELP, nullptr, 82, MENU_MAIN_OPT_HELP_HKEY, nullptr, 0);
            mainMenu_->AddMenuItem(MENU_MAIN_OPT_QUIT, nullptr, 80, MENU_MAIN_OPT_QUIT_HKEY, nullptr, 0);
            peerMenu_->AddMenuItem(MENU_MAIN_OPT_TCPIP, nullptr, 103, MENU_MAIN_OPT_TCPIP_HKEY, tcpipMenu_, 0);
            // With no check installed, the network counts as unusable.
            const bool network = networkCheck_ != nullptr && networkCheck_();
            // Peer links need the network and their own flag; without a configuration the flag
            // counts as set. With a network but the flag off, 110 is greyed while 109 stays
            // available.
            const bool peer = network && (!settings || bool(settings.get(Utilities::Keys::kFlagPeer)));
            if (!peer) {
                peerMenu_->DisableItem(103);
                mainMenu_->DisableItem(110);
            }
            if (!network)
                mainMenu_->DisableItem(109);
            addActionItems(actionMenu_, diskMenu_, partitionMenu_, checkMenu_);
        }
    }
    if (settings) {
        // Each flag greys one kind of operation in both menus: 40 and 50 copy directly, 41 and 51
        // write an image, 42 and 52 read one.
        if (!settings.get(Utilities::Keys::kFlagDisk)) {
            diskMenu_->DisableItem(40);
            partitionMenu_->DisableItem(50);
        }
        if (!settings.get(Utilities::Keys::kFlagDump)) {
            diskMenu_->DisableItem(41);
            partitionMenu_->DisableItem(51);
        }
        if (!settings.get(Utilities::Keys::kFlagLoad)) {
            diskMenu_->DisableItem(42);
            partitionMenu_->DisableItem(52);
        }
        // Greys the whole Partition submenu; actionMenu_ exists in both forms of the tree.
        if (settings.get(Utilities::Keys::kFlagImageRaw))
            actionMenu_->DisableItem(105);
    }
    if (mainMenu_ != nullptr)
        uiState().activeWindow = mainMenu_;
    drawState().drawNesting = 0;
}

// Parents come before their submenus in the list, so no remaining menu has an entry pointing at a
// deleted one. Null pointers are skipped, which covers both forms of the tree and repeated calls.
void LegacyInterface::CloseMenus()
{
    for (Menu** m :
         {&mainMenu_, &actionMenu_, &castMenu_, &peerMenu_, &tcpipMenu_, &diskMenu_, &partitionMenu_, &checkMenu_})
        release(*m);
}

bool LegacyInterface::mainMenuOpen() const
{
    // Being shown is not enough, as the menu stays visible under a set-up screen; choosing_ is
    // true only during the wait in PaintSelectMode().
    return mainMenu_ != nullptr && mainMenu_->isShown() && choosing_;
}

// Blocks until a command arrives and returns its number. It returns 0 at once when there is no
// main menu, either because no window is open or because the Action menu is the root.
std::uint16_t LegacyInterface::PaintSelectMode()
{
    Core::TraceScope scope("PaintSelectMode");
    CreateMenus();
    if (mainMenu_ == nullptr)
        return 0;
    // The screens of the last choice were drawn over the menu: it is drawn
    // again on the main window as it opened.
    if (mainMenu_->isShown())
        mainMenu_->CloseMenu(false);
    redrawMainWindow();
    mainMenu_->ShowMenu(30, 230, 1);
    // Cleared just before the wait; otherwise the previous choice would end the loop at once.
    pendingMenuCommand() = 0;
    // Resets the flag on every way out, including an exception thrown while waiting.
    struct Choosing {
        bool& flag;
        explicit Choosing(bool& f) : flag(f) { flag = true; }
        ~Choosing() { flag = false; }
    } choosing(choosing_);
    // The number comes in through MainWin::OnMessage(). Closing the window also ends this loop,
    // with 80.
    while (pendingMenuCommand() == 0)
        IdleTick();
    // The value is left in place and stays readable until the next call clears it.
    return pendingMenuCommand();
}

} // namespace Tovra
