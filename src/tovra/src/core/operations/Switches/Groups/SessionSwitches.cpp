#include "tovra/src/core/operations/Switches/Groups/SessionSwitches.h"

#include "tovra/src/amcast/net/IPSocket.h"
#include "tovra/src/core/base/MessageIds/DeviceSwitchMessages.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/targets/PeerLink/TcpTransport.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/SessionState.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "tovra/src/rml/TransportLog.h"
#include "Utilities/Settings/SettingKeys.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/ProductIdentity.h"

#include "Core/Trace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace Tovra {

namespace {

constexpr const char* kClassName = "SessionSwitches";

using namespace SwitchForms;
namespace Msg = DeviceSwitchMessages;

// The span limit of a peer master when the user gave none: 1,900 MiB.
constexpr std::uint64_t kPeerSpanSplit = 1992294400ULL;

constexpr int kRemotePeerSlave = 10;
constexpr int kRemotePeerMaster = 11;
constexpr int kRemoteTovraCastClient = 20;

// A number of atoi form that must be greater than 0.
int positiveNumber(const char* name, const char* value, SwitchUsageText usage)
{
    const int n = atoiValue(value);
    if (n <= 0)
        raiseUsage(name, usage);
    return n;
}

// The checks TCPM and TCPS make before they change anything. A link over
// 127.0.0.1 needs no network beyond the loopback interface.
void requireTcpip(bool loopbackWillDo)
{
    if (!settings().get(Utilities::Keys::kFlagPeer))
        raiseUsageErrorText(ERROR_TCPIP_SUPPORT_DISABLED, "%s", Msg::kTcpipSupportDisabled);
    if (!MCastCheckForPktDrv() && !(loopbackWillDo && TcpipLoopbackAvailable()))
        raiseUsageErrorText(ERROR_TCPIP_NOT_AVAILABLE, "%s", Msg::kTcpipNotAvailable);
}

// A dotted address of the loopback network (127.x.x.x).
bool loopbackAddress(const char* text)
{
    unsigned parts[4] = {};
    char end = 0;
    return std::sscanf(text, "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) == 4 &&
           parts[0] == 127 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256;
}

// JADDR and JM without "=value" are refused as not supported.
const char* requireSupportedValue(const char* name, const char* rest)
{
    if (rest[0] != '=' || rest[1] == '\0')
        raiseUsageErrorText(ERROR_SWITCH_NOT_SUPPORTED, Msg::kSwitchNotSupported, shownName(name).c_str());
    return rest + 1;
}

// The peer greeting comes from the environment, not from the command line
// that other users of the machine can read.
void takePeerGreeting(Utilities::ConfigurationRef& store)
{
    if (const char* greeting = std::getenv(kPeerGreetingVariable))
        store.set(Utilities::Keys::kPeerGreeting, std::string(greeting));
}

void handleTcpm(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleTcpm");
    if (rest[0] != '\0' && rest[0] != ':')
        raiseUsage(name, Msg::kUsageTcpm);
    requireTcpip(rest[0] == ':' && loopbackAddress(rest + 1));
    // A longer address keeps its first 79 characters.
    if (rest[0] == ':')
        copyText(sessionSwitchState().peerAddress, sizeof sessionSwitchState().peerAddress, rest + 1);
    cloneArguments().interactiveRun = false;
    Utilities::ConfigurationRef store = settings();
    takePeerGreeting(store);
    store.set(Utilities::Keys::kRemoteCommandOption, kRemotePeerMaster);
    if (!store.get(Utilities::Keys::kHaveUserDefinedSplit))
        store.set(Utilities::Keys::kSpanSplit, kPeerSpanSplit);
}

void handleTcps(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleTcps");
    requireNone(name, rest);
    // The secondary listens on 127.0.0.1 in any case.
    requireTcpip(true);
    cloneArguments().interactiveRun = false;
    legacyRunFlags().back = false;
    Utilities::ConfigurationRef store = settings();
    takePeerGreeting(store);
    store.set(Utilities::Keys::kRemoteCommandOption, kRemotePeerSlave);
}

void handleJoinSession(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleJoinSession");
    const char* session = requireSeparated(name, rest, "=", Msg::kUsageMcSession);
    requireLength(name, session, kSessionNameMax);
    sessionSwitchState().cloneSessionFlag = false;
    const std::string image = std::string("@MC") + session;
    Utilities::ConfigurationRef store = settings();
    store.set(Utilities::Keys::kDumpFile, image);
    store.set(Utilities::Keys::kSessionName, image);
    store.set(Utilities::Keys::kRemoteCommandOption, kRemoteTovraCastClient);
    cloneArguments().interactiveRun = false;
}

void handleServerAddress(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleServerAddress");
    const char* address = requireSupportedValue(name, rest);
    requireLength(name, address, kMcastServerAddressMax);
    MCastSetServerAddress(address);
    MCastSetDirectServerMode(1);
}

void handleTransferMode(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleTransferMode");
    const char* mode = requireSupportedValue(name, rest);
    switch (upperAscii(mode[0])) {
    case 'M':
        MCastSetTransferMode(0);
        break;
    case 'D':
        MCastSetTransferMode(1);
        break;
    case 'U':
        MCastSetTransferMode(2);
        break;
    default:
        raiseUsage(name, Msg::kUsageTransferMethod);
    }
}

void handleScope(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleScope");
    const int n = atoiValue(requireSeparated(name, rest, "=", Msg::kUsageScope));
    if (n == 0)
        raiseUsage(name, Msg::kUsageScope);
    MCastSetScope(n);
}

void handleDiscoveryTimeout(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleDiscoveryTimeout");
    const int n = atoiValue(requireSeparated(name, rest, "=", Msg::kUsageTimeout));
    if (n == 0)
        raiseUsage(name, Msg::kUsageTimeout);
    settings().set(Utilities::Keys::kDiscoveryTimeout, n);
}

// The session log level of a JL letter, or -1.
int logLevelOf(char letter)
{
    switch (upperAscii(letter)) {
    case 'A':
        return 0;
    case 'I':
        return 20;
    case 'W':
        return 30;
    case 'S':
        return 40;
    case 'E':
        return 50;
    default:
        return -1;
    }
}

void handleSessionLog(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleSessionLog");
    if (rest[0] != ':' || rest[1] == '\0' || rest[2] != '=' || rest[3] == '\0')
        raiseUsage(name, Msg::kUsageLogFile);
    const int level = logLevelOf(rest[1]);
    if (level < 0)
        raiseUsage(name, Msg::kUsageLogFile);
    if (!MCastSetLog(level, rest + 3))
        raiseUsageErrorText(ERROR_MCAST_UNABLE_TO_START_LOG, "%s", Msg::kUnableToStartLog);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[64] = {};
    if (localtime_r(&now, &local) == nullptr || asctime_r(&local, stamp) == nullptr)
        stamp[0] = '\0';
    MCastLogPrintf(50, "TOVRA %s\n", getFullVersion());
    MCastLogPrintf(50, "%s\n", stamp);
}

void handleMulticastPeer(const char* name, char* text, char* rest)
{
    requireNone(name, rest);
    settings().set(Utilities::Keys::kMp, true);
    // The session secret, like the peer greeting, stays off the command line.
    if (const char* secret = std::getenv(kMpSecretVariable))
        settings().set(Utilities::Keys::kMpSecret, std::string(secret));
}

void handleMaster(const char* name, char* text, char* rest)
{
    requireNone(name, rest);
    settings().set(Utilities::Keys::kMaster, true);
}

void handleMulticastAddress(const char* name, char* text, char* rest)
{
    settings().set(Utilities::Keys::kMpIp, requireSeparated(name, rest, "=:", Msg::kUsageIp));
}

void handleSessionId(const char* name, char* text, char* rest)
{
    const char* id = valueBehindName(rest);
    if (id[0] == '\0')
        raiseUsage(name, Msg::kUsageSession);
    settings().set(Utilities::Keys::kMpSession, id);
}

void handleBoundAddress(const char* name, char* text, char* rest)
{
    settings().set(Utilities::Keys::kMpBoundIP, requireSeparated(name, rest, "=:", Msg::kUsageBoundIp));
}

void handleClients(const char* name, char* text, char* rest)
{
    const int n = positiveNumber(name, valueBehindName(rest), Msg::kUsageClients);
    settings().set(Utilities::Keys::kMpClients, n);
}

void handleThreshold(const char* name, char* text, char* rest)
{
    const int n = atoiValue(requireSeparated(name, rest, "=:", Msg::kUsageThreshold));
    if (n < 0)
        raiseUsage(name, Msg::kUsageThreshold);
    settings().set(Utilities::Keys::kMpThreshold, static_cast<unsigned>(n));
}

void handleConnectTimeout(const char* name, char* text, char* rest)
{
    const int n = positiveNumber(name, valueBehindName(rest), Msg::kUsageConnect);
    settings().set(Utilities::Keys::kMpConnect, static_cast<unsigned>(n));
}

// DISCONNECTTIMEOUT and READTIMEOUT pass over the first character unread.
const char* behindFirstCharacter(const char* name, const char* rest, SwitchUsageText usage)
{
    if (rest[0] == '\0')
        raiseUsage(name, usage);
    return rest + 1;
}

void handleDisconnectTimeout(const char* name, char* text, char* rest)
{
    const int n = positiveNumber(name, behindFirstCharacter(name, rest, Msg::kUsageDisconnect), Msg::kUsageDisconnect);
    settings().set(Utilities::Keys::kMpDisconnect, n);
}

void handleReadTimeout(const char* name, char* text, char* rest)
{
    const int n = positiveNumber(name, behindFirstCharacter(name, rest, Msg::kUsageRead), Msg::kUsageRead);
    settings().set(Utilities::Keys::kMpRead, static_cast<unsigned>(n));
}

void handleSpeed(const char* name, char* text, char* rest)
{
    const int n = positiveNumber(name, requireSeparated(name, rest, "=:", Msg::kUsageSpeed), Msg::kUsageSpeed);
    settings().set(Utilities::Keys::kMpSpeed, static_cast<unsigned>(n));
}

const SwitchEntry kSessionRows[] = {
    {"TCPM", &handleTcpm, SwitchPass::Options, 0},
    {"TCPS", &handleTcps, SwitchPass::Options, 0},
    {"JA", &handleJoinSession, SwitchPass::Operation, 0},
    {"JADDR", &handleServerAddress, SwitchPass::Options, 0},
    {"JM", &handleTransferMode, SwitchPass::Options, 0},
    {"JS", &handleScope, SwitchPass::Options, 0},
    {"JT", &handleDiscoveryTimeout, SwitchPass::Options, 0},
    {"JL", &handleSessionLog, SwitchPass::Options, 0},
    {"MP", &handleMulticastPeer, SwitchPass::Options, 0},
    {"MDB", &handleMulticastPeer, SwitchPass::Options, 0},
    {"MASTER", &handleMaster, SwitchPass::Options, 0},
    {"IP", &handleMulticastAddress, SwitchPass::Options, 0},
    {"SESSION", &handleSessionId, SwitchPass::Options, 0},
    {"I>", &handleSessionId, SwitchPass::Options, 0},
    {"BOUNDIP", &handleBoundAddress, SwitchPass::Options, 0},
    {"MCINT", &handleBoundAddress, SwitchPass::Options, 0},
    {"CLIENTS", &handleClients, SwitchPass::Options, 0},
    {"S>", &handleClients, SwitchPass::Options, 0},
    {"THRESHOLD", &handleThreshold, SwitchPass::Options, 0},
    {"CONNECTTIMEOUT", &handleConnectTimeout, SwitchPass::Options, 0},
    {"W>", &handleConnectTimeout, SwitchPass::Options, 0},
    {"DISCONNECTTIMEOUT", &handleDisconnectTimeout, SwitchPass::Options, 0},
    {"READTIMEOUT", &handleReadTimeout, SwitchPass::Options, 0},
    {"BSL", &handleSpeed, SwitchPass::Options, 0},
    {"SPEED", &handleSpeed, SwitchPass::Options, 0},
};

} // namespace

std::span<const SwitchEntry> sessionSwitchRows()
{
    return kSessionRows;
}

} // namespace Tovra
