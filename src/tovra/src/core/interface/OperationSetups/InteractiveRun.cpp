#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CloneMessages.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/interface/OptionsPanel/OptionsPanel.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/network/Dispatch/Remote.h"
#include "tovra/src/core/network/PeerDisks/PeerDeviceView.h"
#include "tovra/src/core/network/PeerDisks/PeerDisks.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/operations/OperationSetup/OperationSetups.h"
#include "tovra/src/core/operations/OperationSetup/PeerOperation.h"
#include "tovra/src/core/operations/PeerSlave/RemoteSlaveDeviceCommand.h"
#include "tovra/src/core/operations/Switches/SwitchTable.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/system/TvMap.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Tovra {

namespace {

// The menu's code of the peer link's secondary side.
constexpr int kSecondary = 10;

constexpr int kFirstSessionCode = 20;

Utilities::ConfigurationRef store()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings;
}

void serveAsSecondary(OldTovraUI& ui)
{
    // The secondary serves the primary's operation until the primary ends
    // the session; a session that cannot be made is shown, and the menu
    // comes back.
    int connection = kSecondary;
    std::string session;
    try {
        if (!prepareRemoteOperation(connection, session))
            attemptRemoteOperation(connection, session);
    } catch (const GError& error) {
        if (error.getType() == GError::Declined)
            throw;
        // A wait the user cancelled goes back to the menu without a word.
        if (!connectWasCancelled())
            showErrorText(error.getText().c_str());
    }
    ui.showStatusMessage("");
}

// The primary chosen from the menus: the secondary's address is asked for,
// then the operation on the transfer-option menu. A link that cannot be made
// has shown its reason already; any other failure is shown here, and the
// menu comes back.
ClonePoint* startPrimary(OldTovraUI& ui, int code)
{
    int connection = code;
    std::string session;
    ClonePoint* source = nullptr;
    try {
        if (!prepareRemoteOperation(connection, session))
            source = attemptRemoteOperation(connection, session);
    } catch (const GError& error) {
        if (error.getType() == GError::Declined)
            throw;
        if (error.getText() != kPeerLinkNotMade)
            showErrorText(error.getText().c_str());
    }
    if (source == nullptr)
        ui.showStatusMessage("");
    return source;
}

// A TovraCast session chosen from the menus: its mode, its name from the
// session dialog; a session that cannot be joined is shown and the menu
// comes back.
ClonePoint* joinSession(OldTovraUI& ui, int code)
{
    int connection = code;
    std::string session;
    if (prepareRemoteOperation(connection, session))
        return nullptr;
    MCastSetTransferMode(code - kFirstSessionCode);
    if (ui.WinGetMCastSession(session, cloneArguments().commandLineOperation))
        return nullptr;
    // As -JA names it.
    store().set(Utilities::Keys::kSessionName, session);
    store().set(Utilities::Keys::kDumpFile, session);
    try {
        return attemptRemoteOperation(connection, session);
    } catch (const GError& error) {
        if (error.getType() == GError::Declined)
            throw;
        const std::string format = getMessageText(ERROR_UNABLE_TO_ESTABLISH_CONTACT);
        const std::string name = session.size() > 3 ? session.substr(3) : std::string();
        std::vector<char> text(format.size() + name.size() + 1);
        std::snprintf(text.data(), text.size(), format.c_str(), name.c_str());
        showErrorText(text.data());
    }
    return nullptr;
}

} // namespace

ClonePoint* OldTovraUI::interactiveRun(bool showMenus, bool& stop)
{
    userInterrupt();
    if (showMenus) {
        // No menu can be shown: the console says how to go on, and the run
        // ends with the screen's error.
        if (!screensOpen())
            refuseMenusWithoutScreen();
        const int code = PaintSelectMode();
        const TransferOption choice = transferOptionOf(code);
        if (choice == OPTION_QUIT) {
            stop = RequesterMsg(REQ_QUIT_TXT_REALLY_QUIT, 0, 1, 0, BUTTONS_YES_NO, REQ_QUIT_TITLE,
                                {{REQ_ICON, questionIconPicture()}}) == 0;
            return nullptr;
        }
        if (choice == OPTION_SHOW_OPTIONS) {
            PaintOptions(*this);
            return nullptr;
        }
        if (isOperationOption(choice))
            return dispatchOperation(choice, nullptr);
        if (code == kSecondary) {
            serveAsSecondary(*this);
            return nullptr;
        }
        if (choice == OPTION_SHOW_HELP) {
            showHelp();
            return nullptr;
        }
        if (isSessionCode(code))
            return joinSession(*this, code);
        if (isPeerLinkType(code))
            return startPrimary(*this, code);
        return dispatchOperation(OPTION_NONE, nullptr);
    }
    return setUpSwitchedOperation();
}

} // namespace Tovra
