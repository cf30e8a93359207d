#include "tovra/src/core/operations/OperationSetup/PeerOperation.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/Version/Version.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageIds/SetupMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/network/Dispatch/Remote.h"
#include "tovra/src/core/network/PeerDisks/PeerDisks.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/operations/OperationSetup/OperationChooser.h"
#include "tovra/src/core/operations/OperationSetup/OperationSetups.h"
#include "tovra/src/core/operations/PeerSlave/RemoteSlaveDeviceCommand.h"
#include "tovra/src/core/operations/Switches/Groups/ImmediateSwitches.h"
#include "tovra/src/core/operations/Switches/Passes/SwitchPasses.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Win32/Firewall/Firewall.h"

#include <cstdio>
#include <memory>

namespace Tovra {

namespace {

constexpr std::uint64_t kPeerSpanSplit = 1992294400ULL;

constexpr int kFirstSessionCode = 20;
constexpr int kLastSessionCode = 22;
constexpr int kSessionConnection = 16;

// Said on the console when the menus cannot be shown.
constexpr const char* kNoScreen =
    "There is no screen (no display can be opened), so no operation can be chosen from the menus.\n"
    "Run an operation with switches instead, for example:\n"
    "  -batch \"-clone,mode=create,src=1,dst=C:\\disk1.tov\"   capture disk 1 into an image\n"
    "  -batch \"-clone,mode=load,src=C:\\disk1.tov,dst=2\"     restore it onto disk 2\n"
    "  -batch \"-chkimg,C:\\disk1.tov\"                        check the image\n"
    "-? shows how to write -clone; every switch is listed on the Help screen, which needs a display.";
constexpr int kScreenNotOpened = 8000;

Utilities::ConfigurationRef store()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings;
}

} // namespace

bool isSessionCode(int code)
{
    return code >= kFirstSessionCode && code <= kLastSessionCode;
}

bool isPeerLinkType(int type)
{
    return (type >= 10 && type <= 15) || isSessionCode(type);
}

void allowNetworkAccess(const char* programPath)
{
    Core::TraceScope scope("allowNetworkAccess");
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (!settings || !settings.getBool(kFirewallManipulationKey, true) || !Hal::isAtLeastWindowsXP() ||
        !Win32::isFirewallEnabled())
        return;
    // The firewall is the user's: it changes only after a yes.
    if (!getQuestionCallback().askYesNoMsg(QUESTION_ADD_FIREWALL_RULE, false, 0))
        return;
    if (Win32::authoriseApplication(programPath != nullptr ? programPath : "", "Duziz32 Network Access"))
        return;
    if (!AskToProceed(QUESTION_FIREWALL_RULE_NOT_INSTALLED, true))
        raiseUserError(int(ERROR_MCAST_CANNOT_INSTALL_FIREWALL_RULE));
}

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

ClonePoint* attemptRemoteOperation(int connectionType, const std::string& sessionName)
{
    Core::TraceScope scope("attemptRemoteOperation");
    OperationChooser& chooser = getOperationChooser();
    Remote remote;
    if (!remote.connect(connectionType, sessionName.c_str(), true)) {
        // A run without menus has nothing to go back to.
        throw GError(GError::Usage, static_cast<int>(ERROR_PEER_CONNECTION_TERMINATED), kPeerLinkNotMade, true);
    }
    if (IsRemoteSlave(&remote) != nullptr) {
        if (remoteSlaveDeviceCommand* slave = currentSlaveDevice()) {
            remoteComm* channel = remote.getDevice() != nullptr ? remote.getDevice()->getRemoteComm() : nullptr;
            chooser.openConnectedWindow(channel != nullptr ? getMessageText(channel->slaveModeMessageId()).c_str()
                                                           : "");
            struct Closer {
                OperationChooser& chooser;
                ~Closer() { chooser.closeConnectedWindow(); }
            } closer{chooser};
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
    if (code == 0 && !cloneArguments().commandLineOperation && chooser.canChoose() && !legacyRunFlags().batch) {
        const std::uint16_t chosen = chooser.pickOperation();
        if (chosen == kTransferMenuBack)
            return nullptr; // the session ends with its device
        const TransferOption option = transferOptionOf(chosen);
        remote.setTransferOption(option);
        master->SendTransferOption(option);
        return dispatchOperation(option, &remote);
    }
    if (code == 0)
        code = store() ? store().get(Utilities::Keys::kTransferOption) : 0;
    if (code <= 0)
        return nullptr;
    const TransferOption option = transferOptionOf(code);
    remote.setTransferOption(option);
    return dispatchOperation(option, &remote);
}

ClonePoint* setUpSwitchedOperation()
{
    Core::TraceScope scope("setUpSwitchedOperation");
    userInterrupt();
    Utilities::ConfigurationRef settings = store();
    if (!settings)
        return nullptr;
    int connection = settings.get(Utilities::Keys::kRemoteCommandOption);
    if (isPeerLinkType(connection)) {
        std::string session;
        if (!prepareRemoteOperation(connection, session))
            return attemptRemoteOperation(connection, session);
    }
    return dispatchOperation(transferOptionOf(settings.get(Utilities::Keys::kTransferOption)), nullptr);
}

void refuseMenusWithoutScreen()
{
    std::printf("%s\n", kNoScreen);
    std::fflush(stdout);
    raiseInternalError(kScreenNotOpened, "Could Not Open Screen");
}

} // namespace Tovra
