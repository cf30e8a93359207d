#include "tovra/src/core/network/PeerLink/TcpipRemoteComm.h"

#include "Corvane/CorvaneMgr.h"
#include "Platform/Thread.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/network/PeerLink/SocketWait.h"
#include "tovra/src/core/network/PeerLink/TcpTransport.h"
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

void receivePeerGreeting(remoteComm& channel)
{
    // The first message must be the greeting itself: anything else ends the
    // link before a command is served.
    const std::uint16_t command = channel.recvCommand(false);
    const std::uint32_t length = channel.receivedHeader().length;
    if (command != kPeerGreetingCommand || length != kPeerGreetingSize) {
        MCastLogPrintf(50, "dctcpip: the primary sent command %u (%u bytes) instead of the greeting\n",
                       static_cast<unsigned>(command), static_cast<unsigned>(length));
        raiseSystemError(static_cast<int>(ERROR_SLAVE_DIDNOT_RECEIVE_TOKEN));
    }
    char received[kPeerGreetingSize] = {};
    channel.recvData(received, kPeerGreetingSize);
    if (std::memcmp(received, peerGreeting().data(), kPeerGreetingSize) != 0) {
        MCastLogPrintf(50, "dctcpip: the primary's greeting differs\n");
        raiseSystemError(static_cast<int>(ERROR_SLAVE_DIDNOT_RECEIVE_TOKEN));
    }
    MCastLogPrintf(20, "dctcpip: greeting received\n");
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
    const std::uint32_t got = TcpipRecv(buffer, size);
    if (got != 0)
        answered_ = true;
    return got;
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
        raiseSystemError(static_cast<int>(ERROR_SLAVE_DIDNOT_RECEIVE_TOKEN));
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
    std::snprintf(text, sizeof text, format.c_str(), TcpipGetLocalIPAddress().c_str());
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
    const std::array<char, kPeerGreetingSize> greeting = peerGreeting();
    sendCommand(kPeerGreetingCommand, 0, greeting.data(), kPeerGreetingSize);
    return true;
}

bool TCPIPRemoteComm::connectSlave(ClonePoint*, const std::string&)
{
    TcpipInit();
    const bool loopbackOnly = peerGreetingIsFixed();
    if (loopbackOnly) {
        const std::string text = getMessageText(MSG_TCPIP_LOCAL_ONLY);
        showStatusOrConsole(text.c_str());
        MCastLogPrintf(30, "%s\n", text.c_str());
    }
    TcpipSetupListen(loopbackOnly);
    // The machine's address for the primary, with a Cancel button.
    getQuestionCallback().showConnectRequester(true, connectPromptText().c_str());
    // No time limit, but a Control-C, SIGTERM or Cancel ends the wait.
    while (!TcpipAcceptConnection()) {
        if (getQuestionCallback().connectRequesterCancelled()) {
            getQuestionCallback().closeConnectRequester();
            TcpipCloseConnection();
            return false;
        }
        blockingHookOrAbort();
        Sleep(10);
    }
    getQuestionCallback().closeConnectRequester();
    TcpipSetConnected(true);
    display(MSG_CONNECTED);
    receivePeerGreeting(*this);
    return true;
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
