#include "tovra/src/core/interface/screens/OldTovraUI.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CloneMessages.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/interface/OperationSetups/OperationSetups.h"
#include "tovra/src/core/interface/OptionsPanel/OptionsPanel.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/network/Dispatch/Remote.h"
#include "tovra/src/core/network/PeerDisks/PeerDeviceView.h"
#include "tovra/src/core/network/PeerDisks/PeerDisks.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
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

constexpr std::uint64_t kPeerSpanSplit = 1992294400ULL;
// The menu's code of the peer link's secondary side.
constexpr int kSecondary = 10;

constexpr const char* kLinkNotMade = "The peer-to-peer connection could not be made";

// Said on the console when the menus cannot be shown.
constexpr const char* kNoScreen =
    "There is no screen (no display can be opened), so no operation can be chosen from the menus.\n"
    "Run an operation with switches instead, for example:\n"
    "  -batch \"-clone,mode=create,src=1,dst=C:\\disk1.tov\"   capture disk 1 into an image\n"
    "  -batch \"-clone,mode=load,src=C:\\disk1.tov,dst=2\"     restore it onto disk 2\n"
    "  -batch \"-chkimg,C:\\disk1.tov\"                        check the image\n"
    "-? shows how to write -clone; every switch is listed on the Help screen, which needs a display.";
constexpr int kScreenNotOpened = 8000;

constexpr int kFirstSessionCode = 20;
constexpr int kLastSessionCode = 22;
constexpr int kSessionConnection = 16;

bool isSessionCode(int code)
{
    return code >= kFirstSessionCode && code <= kLastSessionCode;
}

// The connection types of the peer link and the TovraCast session codes.
bool isPeerLinkType(int type)
{
    return (type >= 10 && type <= 15) || isSessionCode(type);
}

Utilities::ConfigurationRef store()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings;
}

} // namespace

bool prepareRemoteOperation(int& connectionType, std::string& sessionName)
{
    Utilities::ConfigurationRef settings = store();
    if (!settings)
        return true;
    if (!settings.get(Utilities::Keys::kHaveUserDefinedSplit))
        settings.set(Utilities::Keys::kSpanSplit, kPeerSpanSplit);
    if (connectionType == 10 || connectionType == 11 || isSessionCode(connectionType))
        allowNetworkAccess(settings.get(Utilities::Keys::kExePath).c_str());
    const bool session = isSessionCode(connectionType);
    settings.set(Utilities::Keys::kIsMulticastMode, session);
    sessionName = settings.get(Utilities::Keys::kSessionName);
    if (session) {
        // The command line names every session 20: its -JM gives the mode.
        if (connectionType != kFirstSessionCode)
            MCastSetTransferMode(connectionType - kFirstSessionCode);
        connectionType = kSessionConnection;
    }
    return false;
}

ClonePoint* OldTovraUI::attemptRemoteOperation(int connectionType, const std::string& sessionName)
{
    Remote remote;
    if (!remote.connect(connectionType, sessionName.c_str(), true)) {
        // A run without menus has nothing to go back to.
        throw GError(GError::Usage, static_cast<int>(ERROR_PEER_CONNECTION_TERMINATED), kLinkNotMade, true);
    }
    if (IsRemoteSlave(&remote) != nullptr) {
        if (remoteSlaveDeviceCommand* slave = currentSlaveDevice()) {
            remoteComm* channel = remote.getDevice() != nullptr ? remote.getDevice()->getRemoteComm() : nullptr;
            openConnectedWindow(channel != nullptr ? getMessageText(channel->slaveModeMessageId()).c_str() : "");
            struct Closer {
                ~Closer() { closeConnectedWindow(); }
            } closer;
            slave->RawSlaveLoop();
        }
        return nullptr;
    }
    auto* device = dynamic_cast<remoteMasterDeviceCommand*>(remote.getDevice());
    if (device == nullptr)
        return nullptr;
    // The session's device outlives the point: the operation's points hold it.
    remote.setDevice(nullptr, false);
    std::shared_ptr<remoteMasterDeviceCommand> master(device);
    setPeerMasterDevice(master);
    // A session server lends no disks; a peer whose disks cannot be
    // mounted ends the run.
    const bool session =
        master->getRemoteComm() != nullptr && master->getRemoteComm()->connectionKind() == kPeerLinkMulticast;
    if (!session && !addRemoteDisks(master.get()))
        throw GError(GError::Usage, static_cast<int>(ERROR_PEER_CONNECTION_TERMINATED),
                     "The peer's disks could not be mounted", true);
    int code = master->GetTransferOption();
    if (code > 0)
        runServerSwitches(transferOptionOf(code));
    // Without an operation from the command line the user picks it and sets
    // it up on the screens, the peer's disks and volumes among the choices.
    if (code == 0 && !cloneArguments().commandLineOperation && screensOpen() && !legacyRunFlags().batch) {
        const std::uint16_t chosen = SelectTransferOption();
        if (chosen == kTransferMenuBack)
            return nullptr; // the session ends with its device
        const TransferOption option = transferOptionOf(chosen);
        remote.setTransferOption(option);
        master->SendTransferOption(option);
        return dispatchOperation(*this, option, &remote);
    }
    if (code == 0)
        code = store() ? store().get(Utilities::Keys::kTransferOption) : 0;
    if (code <= 0)
        return nullptr;
    const TransferOption option = transferOptionOf(code);
    remote.setTransferOption(option);
    return dispatchOperation(*this, option, &remote);
}

namespace {

void serveAsSecondary(OldTovraUI& ui)
{
    // The secondary serves the primary's operation until the primary ends
    // the session; a session that cannot be made is shown, and the menu
    // comes back.
    int connection = kSecondary;
    std::string session;
    try {
        if (!prepareRemoteOperation(connection, session))
            ui.attemptRemoteOperation(connection, session);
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
            source = ui.attemptRemoteOperation(connection, session);
    } catch (const GError& error) {
        if (error.getType() == GError::Declined)
            throw;
        if (error.getText() != kLinkNotMade)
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
        return ui.attemptRemoteOperation(connection, session);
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
        if (!screensOpen()) {
            // No menu can be shown: the console says how to go on, and the
            // run ends with the screen's error.
            std::printf("%s\n", kNoScreen);
            std::fflush(stdout);
            raiseInternalError(kScreenNotOpened, "Could Not Open Screen");
        }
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
            return dispatchOperation(*this, choice, nullptr);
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
        return attemptOperation(OPTION_NONE);
    }
    Utilities::ConfigurationRef settings = store();
    if (!settings)
        return nullptr;
    int connection = settings.get(Utilities::Keys::kRemoteCommandOption);
    if (isPeerLinkType(connection)) {
        std::string session;
        if (!prepareRemoteOperation(connection, session))
            return attemptRemoteOperation(connection, session);
    }
    return attemptOperation(transferOptionOf(settings.get(Utilities::Keys::kTransferOption)));
}

ClonePoint* OldTovraUI::attemptOperation(TransferOption option)
{
    return dispatchOperation(*this, option, nullptr);
}

} // namespace Tovra
