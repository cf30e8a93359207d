#include "tovra/src/core/targets/PeerLink/McastTransport.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/Sockets.h"
#include "Platform/Thread.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/targets/PeerLink/SocketWait.h"
#include "tovra/src/core/targets/PeerLink/TcpTransport.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/rml/RmlApi.h"
#include "tovra/src/rml/RmlLibraryState.h"
#include "tovra/src/rml/SessionDiscovery.h"
#include "tovra/src/rml/TransportLog.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <array>
#include <cctype>
#include <cstring>
#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kSessionMessages[] = {
    {"ERROR_MCAST_CONNECTION_TIMED_OUT_TV_NB", ERROR_MCAST_CONNECTION_TIMED_OUT_TV_NB,
     "Connection timed out with TovraCode %d\n"},
    {"ERROR_MCAST_CONNECTION_RESET_BY_SERVER_TV_NB", ERROR_MCAST_CONNECTION_RESET_BY_SERVER_TV_NB,
     "Connection reset by server with TovraCode %d\n"},
    {"ERROR_MCAST_UNABLE_TO_START_MCAST", ERROR_MCAST_UNABLE_TO_START_MCAST,
     "Unable to start TovraCasting with TovraCode %d\n"},
    {"ERROR_MCAST_WAIT_PROCESSING_FAILED", ERROR_MCAST_WAIT_PROCESSING_FAILED,
     "TovraCasting processing failed with TovraCode %d\n"},
    {"MSG_MCAST_ATTEMPTING_TO_CONTACT_SESSION", MSG_MCAST_ATTEMPTING_TO_CONTACT_SESSION,
     "Attempting to contact session <%s>..."},
    {"ERROR_MCAST_FAILED_TO_JOIN_MCAST_SESSION", ERROR_MCAST_FAILED_TO_JOIN_MCAST_SESSION,
     "Failed to join TovraCast Session with TovraCode %d\n"},
    {"MSG_MCAST_ESTABLISHING_TCP_CONNECTION", MSG_MCAST_ESTABLISHING_TCP_CONNECTION, "Establishing TCP connection..."},
    {"ERROR_MCAST_TCP_SESSION_SETUP_FAILED", ERROR_MCAST_TCP_SESSION_SETUP_FAILED,
     "TovraCast TCP session setup failed with TovraCode %d\n"},
    {"ERROR_MCAST_FAILED_TO_CONNECT_TO_MCAST_SERVER", ERROR_MCAST_FAILED_TO_CONNECT_TO_MCAST_SERVER,
     "Failed to connect to TovraCast server with TovraCode %d\n"},
    {"ERROR_MCAST_SESSION_SETUP_FAILED", ERROR_MCAST_SESSION_SETUP_FAILED,
     "TovraCast session setup failed with TovraCode %d\n"},
    {"MSG_MCAST_ESTABLISHING_MCAST_CONNECTION", MSG_MCAST_ESTABLISHING_MCAST_CONNECTION,
     "Establishing TovraCast connection..."},
    {"ERROR_MCAST_MAX_NB_OF_CLIENTS_ALREADY_CONNECTED", ERROR_MCAST_MAX_NB_OF_CLIENTS_ALREADY_CONNECTED,
     "Maximum number of clients already connected"},
    {"ERROR_MCAST_FAILED_TO_CONNECT_CHECK_SERVER", ERROR_MCAST_FAILED_TO_CONNECT_CHECK_SERVER,
     "Failed to connect to TovraCast server\n"},
    {"ERROR_MCAST_WRITE_ERROR", ERROR_MCAST_WRITE_ERROR, "TovraCast Write Error with TovraCode %d\n"},
    {"ERROR_MCAST_READ_ERROR", ERROR_MCAST_READ_ERROR, "TovraCast Read Error with TovraCode %d\n"},
    {"ERROR_MCAST_IDLE_FAILED", ERROR_MCAST_IDLE_FAILED, "TovraCasting Idle Problem with TovraCode %d\n"},
    {"ERROR_MCAST_SHUTDOWN_FAILED", ERROR_MCAST_SHUTDOWN_FAILED, "TovraCasting Shutdown failed with TovraCode %d\n"},
};
const Utilities::StringTable kSessionMessageTable(kSessionMessages, std::size(kSessionMessages));

constexpr const char* kClassName = "MCastClient";
constexpr std::size_t kMaxSendBuffers = 5;
constexpr int kJoinAttempts = 5;
constexpr long kCloseLimitMs = 10000;

struct McastClient {
    McastClientSettings settings;
    bool (*probe)() = nullptr;
    bool initialised = false;
    bool contacted = false;
    SOCKADDR_IN sessionAddress{};
    SOCKADDR_IN serverAddress{};
    int sessionLength = sizeof(SOCKADDR_IN);
    int serverLength = sizeof(SOCKADDR_IN);
    SOCKET socket = INVALID_SOCKET;
    bool tcpMode = false;
    WSAEVENT waitEvent = nullptr;
    WSAEVENT receiveEvent = nullptr;
    bool closing = false;
    std::array<WSABUF, kMaxSendBuffers> sendList{};
    std::size_t sendCount = 0;
    std::uint32_t sendTotal = 0;
};

McastClient& client()
{
    static McastClient instance;
    return instance;
}

void display(std::uint32_t id, const char* argument = nullptr)
{
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->displayMessage(id, argument);
}

void clearDisplay()
{
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->clearMessage();
}

Utilities::KeepAliveManager* keepAlive()
{
    return dynamic_cast<Utilities::KeepAliveManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("KeepAliveManager"));
}

// The pending error of the current mode's sockets.
int lastError()
{
    return client().tcpMode ? WSAGetLastError() : RMLGetLastError();
}

[[noreturn]] void abortWithLastError(int code, std::uint32_t messageId)
{
    MCastAbort(code, lastError(), messageId);
}

void closeSocket()
{
    McastClient& c = client();
    if (c.socket == INVALID_SOCKET)
        return;
    if (c.tcpMode)
        Winsock::closesocket(c.socket);
    else
        RML_closesocket(c.socket, kCloseLimitMs);
    c.socket = INVALID_SOCKET;
}

void closeEvent(WSAEVENT& event)
{
    if (event != nullptr)
        WSACloseEvent(event);
    event = nullptr;
}

// Keeps the first adapter address of 6 bytes.
class GetOneMac : public AdapterAddressVisitor {
public:
    void visit(const std::uint8_t* address, std::size_t length) override
    {
        if (length == mac.size() && !found) {
            std::memcpy(mac.data(), address, length);
            found = true;
        }
    }
    std::array<std::uint8_t, 6> mac{};
    bool found = false;
};

int discoveryTimeout()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (!settings)
        return 30;
    const int configured = settings.get(Utilities::Keys::kDiscoveryTimeout);
    if (configured > 0)
        return configured;
    return settings.get(Utilities::Keys::kRunFromConsole) ? 60 : 30;
}

// Unties the socket from the receive event and makes it blocking again.
void untieAndBlock(int untieTcp, int untieRml, int blockCode)
{
    McastClient& c = client();
    const int untied =
        c.tcpMode ? WSAEventSelect(c.socket, c.receiveEvent, 0) : RMLEventSelect(c.socket, c.receiveEvent, 0);
    if (untied != 0)
        abortWithLastError(c.tcpMode ? untieTcp : untieRml, ERROR_MCAST_IDLE_FAILED);
    ULONG off = 0;
    const int blocked = c.tcpMode ? Winsock::ioctlsocket(c.socket, static_cast<LONG>(FIONBIO), &off)
                                  : RML_ioctlsocket(c.socket, static_cast<long>(FIONBIO), &off);
    if (blocked != 0)
        abortWithLastError(blockCode, ERROR_MCAST_IDLE_FAILED);
}

} // namespace

const McastClientSettings& mcastClientSettings()
{
    return client().settings;
}

void resetMcastClient()
{
    MCastFinish();
    resetTransportLog();
    McastClient& c = client();
    c.settings = McastClientSettings{};
    c.sendCount = 0;
    c.sendTotal = 0;
}

void MCastAbort(int code, int socketError, std::uint32_t messageId)
{
    // A wait that the blocking hook ended reports the interrupt.
    userInterrupt();
    MCastLogPrintf(50, "\n%s%s\n", getMessageText(messageId).c_str(), socketErrorText(socketError));
    std::uint32_t chosen = messageId;
    if (socketError == WSAECONNABORTED || socketError == WSAETIMEDOUT)
        chosen = ERROR_MCAST_CONNECTION_TIMED_OUT_TV_NB;
    else if (socketError == WSAECONNRESET)
        chosen = ERROR_MCAST_CONNECTION_RESET_BY_SERVER_TV_NB;
    raiseSystemError(static_cast<int>(chosen), code);
}

void MCastInitalise()
{
    Core::TraceScope scope(kClassName, "MCastInitalise");
    McastClient& c = client();
    if (!c.initialised) {
        display(MSG_MCAST_INITIALISING_PACKET_DRV_AND_IP_ADDRESS);
        const int started = RMLInit();
        if (started == WSAENETDOWN)
            raiseSystemError(static_cast<int>(ERROR_WATTCP_UNABLE_TO_START));
        if (started != 0)
            MCastAbort(19914, started, ERROR_MCAST_UNABLE_TO_START_MCAST);
        c.initialised = true;
    }
    clearDisplay();
    if (c.waitEvent == nullptr) {
        c.waitEvent = WSACreateEvent();
        if (c.waitEvent == nullptr)
            MCastAbort(19942, WSAGetLastError(), ERROR_MCAST_UNABLE_TO_START_MCAST);
        if (Utilities::KeepAliveManager* manager = keepAlive())
            manager->registerFunction(&MCastWaitProcessing);
    }
    c.closing = false;
    c.contacted = false;
}

void MCastWaitProcessing()
{
    McastClient& c = client();
    if (!c.initialised || c.waitEvent == nullptr)
        return;
    if (RMLWaitForMultipleEvents(1, &c.waitEvent, 0, 0, 0) == WSA_WAIT_FAILED)
        MCastAbort(19943, RMLGetLastError(), ERROR_MCAST_WAIT_PROCESSING_FAILED);
}

int ContactSession(const std::string& name)
{
    Core::TraceScope scope(kClassName, "ContactSession");
    McastClient& c = client();
    if (c.contacted)
        return 1;
    c.sessionLength = sizeof c.sessionAddress;
    c.serverLength = sizeof c.serverAddress;
    const std::string session = name.size() > 3 ? name.substr(3) : std::string();
    display(MSG_MCAST_ATTEMPTING_TO_CONTACT_SESSION, session.c_str());
    const char* server = c.settings.directServerMode != 0 ? c.settings.serverAddress.c_str() : nullptr;
    std::uint8_t reply[kDiscoveryReplySize];
    rmlSetLastError(0);
    const bool found =
        rmlDiscoverSession(session.c_str(), nullptr, server, &c.sessionAddress, &c.sessionLength, &c.serverAddress,
                           &c.serverLength, reply, static_cast<std::uint32_t>(c.settings.scope), discoveryTimeout());
    clearDisplay();
    if (!found) {
        userInterrupt();
        if (RMLGetLastError() != 0)
            MCastAbort(19901, RMLGetLastError(), ERROR_MCAST_FAILED_TO_JOIN_MCAST_SESSION);
        return 0;
    }
    c.contacted = true;
    return 1;
}

bool MCastConnectTcp(bool failHard)
{
    Core::TraceScope scope(kClassName, "MCastConnectTcp");
    McastClient& c = client();
    if (c.socket != INVALID_SOCKET)
        return true;
    display(MSG_MCAST_ESTABLISHING_TCP_CONNECTION);
    c.tcpMode = true;
    c.socket = Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (c.socket == INVALID_SOCKET)
        abortWithLastError(19931, ERROR_MCAST_TCP_SESSION_SETUP_FAILED);
    if (Winsock::connect(c.socket, &c.serverAddress, c.serverLength) != 0) {
        const int error = WSAGetLastError();
        MCastLogPrintf(50, "MCastConnectTcp: connect failed: %s\n", socketErrorText(error));
        closeSocket();
        if (failHard)
            MCastAbort(19932, error, ERROR_MCAST_FAILED_TO_CONNECT_TO_MCAST_SERVER);
        return false;
    }
    clearDisplay();
    return true;
}

void buildMcastJoinData(const std::uint8_t* mac, int transferMode, std::uint8_t* out)
{
    std::memset(out, 0, kMcastJoinDataSize);
    out[2] = 0xFF;
    out[3] = 0xFF;
    out[4] = 6;
    std::memcpy(out + 5, mac, 6);
    out[21] = static_cast<std::uint8_t>(transferMode);
}

void MCastSwitchSessions(std::uint32_t throttleRate)
{
    Core::TraceScope scope(kClassName, "MCastSwitchSessions");
    McastClient& c = client();
    SOCKET tcp = c.socket;
    c.socket = INVALID_SOCKET;
    closeEvent(c.receiveEvent);
    c.tcpMode = false;
    const auto failSetup = [&](int code, std::uint32_t id) {
        const int error = RMLGetLastError();
        if (tcp != INVALID_SOCKET)
            Winsock::closesocket(tcp);
        MCastAbort(code, error, id);
    };
    bool joined = false;
    for (int attempt = 0; attempt < kJoinAttempts && !joined; ++attempt) {
        c.socket = RMLSocket(AF_INET, SOCK_STREAM, kRmlProtocol, nullptr, 0,
                             WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF);
        if (c.socket == INVALID_SOCKET)
            failSetup(19903, ERROR_MCAST_SESSION_SETUP_FAILED);
        SOCKADDR_IN any{};
        any.sin_family = AF_INET;
        any.sin_port = Core::byteSwap16(kMcastLeafPort);
        if (RML_bind(c.socket, &any, sizeof any) != 0)
            failSetup(19904, ERROR_MCAST_SESSION_SETUP_FAILED);
        const RmlLinger linger{1, 0};
        if (RML_setsockopt(c.socket, SOL_SOCKET, kRmlSoLinger, reinterpret_cast<const char*>(&linger), sizeof linger) !=
            0)
            failSetup(19915, ERROR_MCAST_SESSION_SETUP_FAILED);
        display(MSG_MCAST_ESTABLISHING_MCAST_CONNECTION);
        GetOneMac mac;
        enumerateAdapterAddresses(mac, false);
        const std::uint32_t mode = static_cast<std::uint32_t>(c.settings.transferMode);
        DWORD returned = 0;
        if (RMLIoctl(c.socket, RML_SIO_UDM_TYPE, &mode, sizeof mode, nullptr, 0, &returned) != 0)
            failSetup(19904, ERROR_MCAST_SESSION_SETUP_FAILED);
        std::uint8_t joinData[kMcastJoinDataSize];
        buildMcastJoinData(mac.mac.data(), c.settings.transferMode, joinData);
        WSABUF callerData{kMcastJoinDataSize, reinterpret_cast<char*>(joinData)};
        if (RMLJoinLeaf(c.socket, &c.sessionAddress, c.sessionLength, &callerData) != INVALID_SOCKET) {
            joined = true;
            break;
        }
        const int error = RMLGetLastError();
        if (error == WSAECONNREFUSED) {
            if (tcp != INVALID_SOCKET)
                Winsock::closesocket(tcp);
            raiseSystemError(static_cast<int>(ERROR_MCAST_MAX_NB_OF_CLIENTS_ALREADY_CONNECTED));
        }
        if (error != WSAETIMEDOUT)
            failSetup(19905, ERROR_MCAST_FAILED_TO_CONNECT_TO_MCAST_SERVER);
        MCastLogPrintf(30, "MCastSwitchSessions: join attempt %d timed out\n", attempt + 1);
        RML_closesocket(c.socket, 0);
        c.socket = INVALID_SOCKET;
        Sleep(1000);
    }
    if (tcp != INVALID_SOCKET)
        Winsock::closesocket(tcp);
    if (!joined)
        raiseSystemError(static_cast<int>(ERROR_MCAST_FAILED_TO_CONNECT_CHECK_SERVER));
    DWORD returned = 0;
    if (RMLIoctl(c.socket, RML_SIO_THROTTLE, &throttleRate, sizeof throttleRate, nullptr, 0, &returned) != 0)
        MCastAbort(19904, RMLGetLastError(), ERROR_MCAST_SESSION_SETUP_FAILED);
}

int MCastSend(const void* buffer, std::uint32_t length)
{
    McastClient& c = client();
    if (c.sendCount == kMaxSendBuffers)
        raiseInternalError(19957, "Max buffers reached for a TovraCasting send. (%u)",
                           static_cast<unsigned>(c.sendCount));
    c.sendList[c.sendCount].buf = static_cast<char*>(const_cast<void*>(buffer));
    c.sendList[c.sendCount].len = length;
    ++c.sendCount;
    c.sendTotal += length;
    return 1;
}

void MCastFlushSend()
{
    McastClient& c = client();
    if (c.sendCount == 0)
        return;
    const DWORD count = static_cast<DWORD>(c.sendCount);
    const std::uint32_t total = c.sendTotal;
    c.sendCount = 0;
    c.sendTotal = 0;
    DWORD sent = 0;
    if (c.tcpMode) {
        if (WSASend(c.socket, c.sendList.data(), count, &sent, 0, nullptr, nullptr) != 0 || sent < total)
            abortWithLastError(19944, ERROR_MCAST_WRITE_ERROR);
    } else if (RMLSend(c.socket, c.sendList.data(), count, &sent) != 0 || sent < total) {
        abortWithLastError(19945, ERROR_MCAST_WRITE_ERROR);
    }
}

std::uint32_t MCastRecv(void* buffer, std::uint32_t size)
{
    McastClient& c = client();
    // A silent server leaves the run interruptible.
    if (c.tcpMode)
        waitForSocket(c.socket, SocketReady::readable);
    const int got = c.tcpMode ? Winsock::recv(c.socket, static_cast<char*>(buffer), static_cast<int>(size), 0)
                              : RML_recv(c.socket, static_cast<char*>(buffer), static_cast<int>(size), 0, -1);
    if (got < 0)
        abortWithLastError(c.tcpMode ? 19934 : 19922, ERROR_MCAST_READ_ERROR);
    return static_cast<std::uint32_t>(got);
}

bool MCastWaitingForRecv()
{
    McastClient& c = client();
    if (c.receiveEvent == nullptr) {
        c.receiveEvent = WSACreateEvent();
        if (c.receiveEvent == nullptr)
            MCastAbort(19946, WSAGetLastError(), ERROR_MCAST_IDLE_FAILED);
    }
    const int tied = c.tcpMode ? WSAEventSelect(c.socket, c.receiveEvent, FD_READ | FD_CLOSE)
                               : RMLEventSelect(c.socket, c.receiveEvent, FD_READ | FD_CLOSE);
    if (tied != 0)
        abortWithLastError(c.tcpMode ? 19954 : 19947, ERROR_MCAST_IDLE_FAILED);
    const DWORD waited = c.tcpMode ? WSAWaitForMultipleEvents(1, &c.receiveEvent, 0, 0, 0)
                                   : RMLWaitForMultipleEvents(1, &c.receiveEvent, 0, 0, 0);
    if (waited == WSA_WAIT_TIMEOUT) {
        untieAndBlock(19960, 19961, 19949);
        return false;
    }
    if (waited != WSA_WAIT_EVENT_0)
        abortWithLastError(19952, ERROR_MCAST_IDLE_FAILED);
    WSANETWORKEVENTS events{};
    const int enumerated = c.tcpMode ? WSAEnumNetworkEvents(c.socket, c.receiveEvent, &events)
                                     : RMLEnumNetworkEvents(c.socket, c.receiveEvent, &events);
    if (enumerated != 0)
        abortWithLastError(19950, ERROR_MCAST_IDLE_FAILED);
    untieAndBlock(19962, 19963, 19951);
    // A closed connection is read as its end, so the caller stops waiting.
    return (events.lNetworkEvents & (FD_READ | FD_CLOSE)) != 0;
}

void MCastSessionClose()
{
    Core::TraceScope scope(kClassName, "MCastSessionClose");
    McastClient& c = client();
    if (c.socket == INVALID_SOCKET)
        return;
    if (c.tcpMode) {
        closeSocket();
        return;
    }
    if (c.closing) {
        c.closing = false;
        const RmlLinger linger{1, 60};
        if (RML_setsockopt(c.socket, SOL_SOCKET, kRmlSoLinger, reinterpret_cast<const char*>(&linger), sizeof linger) !=
            0)
            MCastAbort(19909, RMLGetLastError(), ERROR_MCAST_SHUTDOWN_FAILED);
        if (RML_shutdown(c.socket, SD_SEND) != 0)
            MCastAbort(19907, RMLGetLastError(), ERROR_MCAST_SHUTDOWN_FAILED);
        char scratch[4096];
        int got = 0;
        do {
            got = RML_recv(c.socket, scratch, sizeof scratch, 0, kCloseLimitMs);
            if (got < 0)
                MCastAbort(19926, RMLGetLastError(), ERROR_MCAST_SHUTDOWN_FAILED);
        } while (got > 0);
    }
    closeSocket();
}

void MCastCloseConnections()
{
    McastClient& c = client();
    if (c.initialised && c.socket != INVALID_SOCKET)
        MCastSessionClose();
}

void MCastFinish()
{
    Core::TraceScope scope(kClassName, "MCastFinish");
    McastClient& c = client();
    if (c.initialised) {
        if (c.socket != INVALID_SOCKET)
            MCastSessionClose();
        if (c.waitEvent != nullptr) {
            closeEvent(c.waitEvent);
            if (Utilities::KeepAliveManager* manager = keepAlive())
                manager->deregisterFunction(&MCastWaitProcessing);
        }
        closeEvent(c.receiveEvent);
        RMLCleanup();
        c.initialised = false;
    }
    c.contacted = false;
}

void MCastSetClosing()
{
    client().closing = true;
}

bool MCastCheckForPktDrv()
{
    Core::TraceScope scope(kClassName, "MCastCheckForPktDrv");
    if (bool (*probe)() = client().probe)
        return probe();
    WSADATA data;
    if (WSAStartup(0x0002, &data) != 0)
        return false;
    int count = 0;
    char name[256] = {};
    if (Winsock::gethostname(name, sizeof name - 1) == 0) {
        const HOSTENT* host = Winsock::gethostbyname(name);
        // The loopback address a machine without a network answers with
        // does not count.
        if (host != nullptr && host->h_length == 4 && host->h_addr_list != nullptr)
            for (int i = 0; i < 16 && host->h_addr_list[i] != nullptr; ++i)
                if (static_cast<std::uint8_t>(host->h_addr_list[i][0]) != 127)
                    ++count;
    }
    WSACleanup();
    return count > 0;
}

void setMcastPacketDriverProbe(bool (*probe)())
{
    client().probe = probe;
}

std::string MCastGetLocalIPAddress()
{
    return TcpipGetLocalIPAddress();
}

void MCastSetScope(int scope)
{
    client().settings.scope = scope;
}

void MCastSetServerAddress(const char* address)
{
    std::string& kept = client().settings.serverAddress;
    kept = address != nullptr ? address : "";
    if (kept.size() > kMcastServerAddressMax)
        kept.resize(kMcastServerAddressMax);
}

const std::string& MCastGetServerAddress()
{
    return client().settings.serverAddress;
}

void MCastSetTransferMode(int mode)
{
    client().settings.transferMode = mode;
}

int MCastGetTransferMode()
{
    return client().settings.transferMode;
}

void MCastSetDirectServerMode(int mode)
{
    client().settings.directServerMode = mode;
}

int MCastGetDirectServerMode()
{
    return client().settings.directServerMode;
}

bool MCastBlockingHook()
{
    pumpMessage();
    return !interruptPending();
}

bool isMulticastSessionName(const std::string& name)
{
    return name.size() >= 3 && std::toupper(static_cast<unsigned char>(name[0])) == '@' &&
           std::toupper(static_cast<unsigned char>(name[1])) == 'M' &&
           std::toupper(static_cast<unsigned char>(name[2])) == 'C';
}

} // namespace Tovra
