#include "tovra/src/core/targets/PeerLink/TcpipRemoteComm.h"

#include "Core/ByteOrder.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/Thread.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/targets/PeerLink/SocketWait.h"
#include "tovra/src/core/targets/PeerLink/TcpTransport.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/SessionState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/rml/TransportLog.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <vector>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kChannelMessages[] = {
    {"ERROR_TCP_MASTER_CONNECT_FAIL", ERROR_TCP_MASTER_CONNECT_FAIL, "TCP/IP Primary Connect Failed"},
    {"ERROR_TCP_SLAVE_CONNECT_FAIL", ERROR_TCP_SLAVE_CONNECT_FAIL, "TCP/IP Secondary Connect Failed"},
    {"ERROR_TCPIP_FAILED_TO_CONNECT", ERROR_TCPIP_FAILED_TO_CONNECT, "Connection canceled"},
    {"ERROR_SLAVE_DIDNOT_RECEIVE_TOKEN", ERROR_SLAVE_DIDNOT_RECEIVE_TOKEN, "Secondary did not recieve token from Primary"},
    {"MSG_CONNECT_TXT_TCPIPCONNECT", MSG_CONNECT_TXT_TCPIPCONNECT, "Connecting via TCP/IP"},
    {"MSG_CONNECTED", MSG_CONNECTED, "Connected"},
    {"MSG_NO_CONNECTION_PROCESS_INTERRUPTED", MSG_NO_CONNECTION_PROCESS_INTERRUPTED,
     "No connection - process interrupted"},
    {"REQ_CONNECT_TCPIP_TITLE", REQ_CONNECT_TCPIP_TITLE,
     "Attempting to connect via |BTCP/IP|b\nUse IP Address |B%s|b in primary\nto connect to the secondary machine."},
    {"DLG_PROGRESS_TXT_TCPIP", DLG_PROGRESS_TXT_TCPIP, "TCP/IP"},
    {"DLG_SLAVE_TXT_TCPIP", DLG_SLAVE_TXT_TCPIP, "Program connected in TCP/IP secondary mode"},
    {"MSG_TCPIP_LOCAL_ONLY", MSG_TCPIP_LOCAL_ONLY,
     "No peer greeting is set (TOVRA_PEER_GREETING): the secondary accepts a primary on 127.0.0.1 only."},
    {"DLG_IP_TXT_SERVER_RUNNING_AND_LOCAL_IP", DLG_IP_TXT_SERVER_RUNNING_AND_LOCAL_IP,
     "|t010NOTE: Before attempting the operation make sure that the Tovra\n|t036TCP/IP Secondary Client is "
     "running!\n|t036Local IP address:  %s\n\n"},
    {"DLG_IP_TXT_SLAVEIP", DLG_IP_TXT_SLAVEIP, "Secondary TCP/IP address to Join to"},
    {"ERROR_PEER_GREETING_UNANSWERED", ERROR_PEER_GREETING_UNANSWERED,
     "The secondary %s did not answer the greeting within %d seconds (the setting TCPIPRemoteComm::timeout)"},
    {"ERROR_PEER_REPLY_TIMED_OUT", ERROR_PEER_REPLY_TIMED_OUT,
     "The secondary %s sent nothing for %d seconds while its reply to command %d was awaited (the setting "
     "TCPIPRemoteComm::replyTimeout)"},
    {"MSG_PEER_GREETING_NOT_SET_HINT", MSG_PEER_GREETING_NOT_SET_HINT,
     "This end has no peer greeting set: both ends need the same one, in TOVRA_PEER_GREETING."},
    {"MSG_PEER_GREETING_DIFFERS_HINT", MSG_PEER_GREETING_DIFFERS_HINT,
     "The two ends hold different peer greetings: start both with the same TOVRA_PEER_GREETING."},
};
const Utilities::StringTable kChannelMessageTable(kChannelMessages, std::size(kChannelMessages));

constexpr int kAddressRequestMax = 70;

constexpr char kFixedGreeting[kPeerGreetingSize] = {'T', 'V', 'R', 'P', 'E', 'E', 'R', '\0'};

std::string greetingSetting()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings ? settings.get(Utilities::Keys::kPeerGreeting) : std::string();
}

// Seconds; none, fewer than one or no number take the default.
int secondsSetting(const char* key, int fallback)
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (!settings)
        return fallback;
    try {
        const int seconds = settings.getInt(key, fallback);
        return seconds > 0 ? seconds : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

long milliseconds(int seconds)
{
    return static_cast<long>(seconds) * 1000;
}

// Up to count bytes; fewer when the peer ended first.
std::size_t readUpTo(remoteComm& channel, void* buffer, std::size_t count)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < count) {
        const std::uint32_t n = channel.recvBuffer(bytes + got, static_cast<std::uint32_t>(count - got));
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

void display(std::uint32_t id)
{
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->displayMessage(id);
}

// The secondary's address typed by the user into the engine's address
// text; false on Cancel or without a screen.
bool askPeerAddress(char* address, std::size_t size)
{
    const std::string format = getMessageText(DLG_IP_TXT_SERVER_RUNNING_AND_LOCAL_IP);
    const std::string local = TcpipGetLocalIPAddress();
    std::vector<char> prompt(format.size() + local.size() + 1);
    std::snprintf(prompt.data(), prompt.size(), format.c_str(), local.c_str());
    std::string typed;
    if (getQuestionCallback().requestString(prompt.data(), getMessageText(DLG_IP_TXT_SLAVEIP).c_str(), typed,
                                            kAddressRequestMax, false) != 1)
        return false;
    std::snprintf(address, size, "%s", typed.c_str());
    return true;
}

// Batch mode, an operation given on the command line, or wizard mode.
bool runIsNotInteractive()
{
    const LegacyRunFlags& flags = legacyRunFlags();
    return flags.batch || flags.wizard || cloneArguments().commandLineOperation || !cloneArguments().interactiveRun;
}

// The greetings of the two ends differ: says what both ends need, then
// raises the link's error.
[[noreturn]] void raiseGreetingMismatch()
{
    const std::string hint =
        getMessageText(greetingSetting().empty() ? MSG_PEER_GREETING_NOT_SET_HINT : MSG_PEER_GREETING_DIFFERS_HINT);
    showStatusOrConsole(hint.c_str());
    MCastLogPrintf(30, "%s\n", hint.c_str());
    raiseSystemError(static_cast<int>(ERROR_SLAVE_DIDNOT_RECEIVE_TOKEN));
}

} // namespace

std::array<char, kPeerGreetingSize> peerGreeting()
{
    std::array<char, kPeerGreetingSize> greeting{};
    const std::string text = greetingSetting();
    if (text.empty()) {
        std::memcpy(greeting.data(), kFixedGreeting, kPeerGreetingSize);
        return greeting;
    }
    std::memcpy(greeting.data(), text.data(), std::min(text.size(), kPeerGreetingSize - 1));
    return greeting;
}

bool peerGreetingIsFixed()
{
    return greetingSetting().empty();
}

PeerGreeting receivePeerGreeting(remoteComm& channel)
{
    channel.resetReceiveState();
    const std::string name = channel.name();
    const char* from = name.empty() ? "the peer" : name.c_str();
    std::uint8_t header[kPeerHeaderSize];
    const std::size_t got = readUpTo(channel, header, sizeof header);
    if (got < sizeof header) {
        MCastLogPrintf(30, "dctcpip: the connection from %s ended after %u bytes, before a greeting; waiting on\n",
                       from, static_cast<unsigned>(got));
        return PeerGreeting::stranger;
    }
    const std::uint16_t command = Core::loadBigEndian16(header);
    const std::uint32_t length = Core::loadBigEndian32(header + 2);
    if (command != kPeerGreetingCommand) {
        MCastLogPrintf(30, "dctcpip: the connection from %s sent command %u (%u bytes), not a greeting; waiting on\n",
                       from, static_cast<unsigned>(command), static_cast<unsigned>(length));
        return PeerGreeting::stranger;
    }
    // A greeting of another length or text is a primary's that differs:
    // that ends the secondary before a command is served.
    if (length != kPeerGreetingSize) {
        MCastLogPrintf(50, "dctcpip: the primary %s sent a greeting of %u bytes\n", from,
                       static_cast<unsigned>(length));
        raiseGreetingMismatch();
    }
    char received[kPeerGreetingSize] = {};
    if (readUpTo(channel, received, kPeerGreetingSize) < kPeerGreetingSize) {
        MCastLogPrintf(30, "dctcpip: the connection from %s ended inside its greeting; waiting on\n", from);
        return PeerGreeting::stranger;
    }
    if (std::memcmp(received, peerGreeting().data(), kPeerGreetingSize) != 0) {
        MCastLogPrintf(50, "dctcpip: the greeting of the primary %s differs\n", from);
        raiseGreetingMismatch();
    }
    MCastLogPrintf(20, "dctcpip: greeting received from %s\n", from);
    return PeerGreeting::passed;
}

TCPIPRemoteComm::TCPIPRemoteComm()
{
    mPollWhileWaiting = true;
}

void TCPIPRemoteComm::send(const void* header, std::uint32_t headerLength, const void* part1, std::uint32_t length1,
                           const void* part2, std::uint32_t length2)
{
    TcpipSend(header, headerLength);
    if (part1 != nullptr && length1 != 0)
        TcpipSend(part1, length1);
    if (part2 != nullptr && length2 != 0)
        TcpipSend(part2, length2);
    TcpipFlushSend();
}

std::uint32_t TCPIPRemoteComm::recvBuffer(void* buffer, std::uint32_t size)
{
    // A connection that is still to prove itself a primary ends without an
    // error of the run.
    const bool stranger = phase_ == Phase::secondaryGreeting;
    const std::uint32_t got = TcpipRecv(buffer, size, !stranger);
    if (got == kTcpipRecvTimedOut) {
        if (!stranger)
            raiseNoAnswer();
        MCastLogPrintf(30, "dctcpip: %s sent nothing within %d seconds\n", peerName_.c_str(), greetingSeconds_);
        return 0;
    }
    if (got != 0)
        answered_ = true;
    return got;
}

void TCPIPRemoteComm::raiseNoAnswer()
{
    if (phase_ == Phase::primaryGreeting) {
        MCastLogPrintf(50, "dctcpip: no answer to the greeting from %s within %d seconds\n", peerName_.c_str(),
                       greetingSeconds_);
        raiseSystemError(static_cast<int>(ERROR_PEER_GREETING_UNANSWERED), peerName_.c_str(), greetingSeconds_);
    }
    MCastLogPrintf(50, "dctcpip: no reply to command %d from %s within %d seconds\n", awaitedReply(),
                   peerName_.c_str(), replySeconds_);
    raiseSystemError(static_cast<int>(ERROR_PEER_REPLY_TIMED_OUT), peerName_.c_str(), replySeconds_, awaitedReply());
}

void TCPIPRemoteComm::enterPhase(Phase phase)
{
    phase_ = phase;
    switch (phase) {
    case Phase::primaryGreeting:
    case Phase::secondaryGreeting:
        TcpipLimitRecv(-1, milliseconds(greetingSeconds_));
        break;
    case Phase::replies:
        TcpipLimitRecv(milliseconds(replySeconds_), -1);
        break;
    case Phase::none:
        TcpipLimitRecv(-1, -1);
        break;
    }
}

void TCPIPRemoteComm::replyHeaderArrived()
{
    // The secondary answered: from now on it may work long on a request.
    if (phase_ == Phase::primaryGreeting)
        enterPhase(Phase::replies);
}

bool TCPIPRemoteComm::checkVersionInfo()
{
    try {
        return remoteComm::checkVersionInfo();
    } catch (const GError& error) {
        const int id = error.getId();
        const bool linkEnded = id == static_cast<int>(ERROR_PEER_CONNECTION_TERMINATED) ||
                               id == static_cast<int>(ERROR_TCPIP_RECEIVE_FAILED) ||
                               id == static_cast<int>(ERROR_TCPIP_SEND_FAILED);
        if (!linkEnded || answered_)
            throw;
        MCastLogPrintf(50, "dctcpip: the secondary ended the link before it answered the greeting\n");
        raiseGreetingMismatch();
    }
}

std::uint32_t TCPIPRemoteComm::slaveModeMessageId() const
{
    return DLG_SLAVE_TXT_TCPIP;
}

void TCPIPRemoteComm::showConnecting()
{
    display(MSG_CONNECT_TXT_TCPIPCONNECT);
}

std::string TCPIPRemoteComm::connectPromptText()
{
    const std::string format = getMessageText(REQ_CONNECT_TCPIP_TITLE);
    char text[kFormatBufferSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, format.c_str(), TcpipListenAddressText().c_str());
#pragma GCC diagnostic pop
    return text;
}

std::string TCPIPRemoteComm::progressText()
{
    return getMessageText(DLG_PROGRESS_TXT_TCPIP);
}

bool TCPIPRemoteComm::isConnected()
{
    return TcpipConnected();
}

bool TCPIPRemoteComm::connectMaster(ClonePoint*, const std::string&)
{
    TcpipInit();
    greetingSeconds_ = secondsSetting(kPeerGreetingTimeoutSetting, kDefaultPeerGreetingTimeout);
    replySeconds_ = secondsSetting(kPeerReplyTimeoutSetting, kDefaultPeerReplyTimeout);
    showConnecting();
    char* address = sessionSwitchState().peerAddress;
    // Without screens no address can be asked for (the request answers 0).
    if (address[0] == '\0' && !askPeerAddress(address, sizeof sessionSwitchState().peerAddress))
        return false;
    // The secondary's address, with a Cancel that ends the attempt.
    bool connected = false;
    {
        const bool shown = getQuestionCallback().showConnectRequester(false, address);
        struct Closer {
            ~Closer() { getQuestionCallback().closeConnectRequester(); }
        } closer;
        connected = shown ? TcpipConnect(address, [] { return getQuestionCallback().connectRequesterCancelled(); }) : TcpipConnect(address);
    }
    if (!connected) {
        if (runIsNotInteractive())
            raiseUsageError(static_cast<int>(ERROR_TCP_MASTER_CONNECT_FAIL));
        address[0] = '\0';
        return false;
    }
    peerName_ = address;
    address[0] = '\0';
    TcpipSetConnected(true);
    display(MSG_CONNECTED);
    enterPhase(Phase::primaryGreeting);
    const std::array<char, kPeerGreetingSize> greeting = peerGreeting();
    sendCommand(kPeerGreetingCommand, 0, greeting.data(), kPeerGreetingSize);
    return true;
}

bool TCPIPRemoteComm::connectSlave(ClonePoint*, const std::string&)
{
    TcpipInit();
    greetingSeconds_ = secondsSetting(kPeerGreetingTimeoutSetting, kDefaultPeerGreetingTimeout);
    const bool loopbackOnly = peerGreetingIsFixed();
    if (loopbackOnly) {
        const std::string text = getMessageText(MSG_TCPIP_LOCAL_ONLY);
        showStatusOrConsole(text.c_str());
        MCastLogPrintf(30, "%s\n", text.c_str());
    }
    TcpipSetupListen(loopbackOnly);
    if (!waitForPrimary()) {
        TcpipCloseConnection();
        ShowErrorMessage(static_cast<int>(ERROR_TCPIP_FAILED_TO_CONNECT));
        if (runIsNotInteractive())
            raiseUsageError(static_cast<int>(ERROR_TCP_SLAVE_CONNECT_FAIL));
        return false;
    }
    TcpipStopListening();
    TcpipSetConnected(true);
    display(MSG_CONNECTED);
    return true;
}

bool TCPIPRemoteComm::waitForPrimary()
{
    // The address it listens on for the primary, with a Cancel button.
    getQuestionCallback().showConnectRequester(true, connectPromptText().c_str());
    struct Closer {
        ~Closer() { getQuestionCallback().closeConnectRequester(); }
    } closer;
    // The first connection that greets as the primary is served; any other
    // is closed and the wait goes on. No time limit, but a Control-C,
    // SIGTERM or Cancel ends the wait.
    for (;;) {
        while (!TcpipAcceptConnection()) {
            if (getQuestionCallback().connectRequesterCancelled()) {
                display(MSG_NO_CONNECTION_PROCESS_INTERRUPTED);
                return false;
            }
            blockingHookOrAbort();
            Sleep(10);
        }
        peerName_ = TcpipPeerAddress();
        enterPhase(Phase::secondaryGreeting);
        PeerGreeting greeting = PeerGreeting::stranger;
        try {
            greeting = receivePeerGreeting(*this);
        } catch (...) {
            enterPhase(Phase::none);
            throw;
        }
        enterPhase(Phase::none);
        if (greeting == PeerGreeting::passed)
            return true;
        TcpipDropConnection("no primary");
        peerName_.clear();
    }
}

bool TCPIPRemoteComm::recvWaiting()
{
    return TcpipRecvWaiting();
}

void TCPIPRemoteComm::waitForRecv(unsigned milliseconds)
{
    TcpipWaitForRecv(static_cast<long>(milliseconds));
}

void TCPIPRemoteComm::close_connections()
{
    TcpipCloseConnection();
}

void TCPIPRemoteComm::shutdown()
{
    TcpipFinish();
}

} // namespace Tovra
