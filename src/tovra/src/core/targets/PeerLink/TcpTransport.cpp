#include "tovra/src/core/targets/PeerLink/TcpTransport.h"

#include "Core/ByteOrder.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/Sockets.h"
#include "Platform/Time.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/targets/PeerLink/SocketWait.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/rml/TransportLog.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kTransportMessages[] = {
    {"MSG_MCAST_INITIALISING_PACKET_DRV_AND_IP_ADDRESS", MSG_MCAST_INITIALISING_PACKET_DRV_AND_IP_ADDRESS,
     "Initializing packet driver and IP address..."},
    {"ERROR_WATTCP_UNABLE_TO_START", ERROR_WATTCP_UNABLE_TO_START, "Unable to start TCP/IP\n"},
    {"ERROR_TCPIP_UNABLE_TO_SETUP", ERROR_TCPIP_UNABLE_TO_SETUP, "Unable to setup TCP/IP."},
    {"ERROR_TCPIP_CANT_SETUP_LISTEN", ERROR_TCPIP_CANT_SETUP_LISTEN, "Unable to setup TCP/IP listen connection."},
    {"ERROR_TCPIP_SLAVE_CANT_CONNECT", ERROR_TCPIP_SLAVE_CANT_CONNECT,
     "Unable to establish a TCP/IP connection with a primary."},
    {"ERROR_TCPIP_IDLE_FAILED", ERROR_TCPIP_IDLE_FAILED, "TCP/IP idle processing failed."},
    {"ERROR_TCPIP_CANT_SETUP_CONNECT", ERROR_TCPIP_CANT_SETUP_CONNECT, "Unable to setup TCP/IP connection."},
    {"MSG_TCPIP_INVALID_IPADDRESS", MSG_TCPIP_INVALID_IPADDRESS, "Invalid IP Address to connect to."},
    {"MSG_IP_CANT_CONNECT_TO_SLAVE", MSG_IP_CANT_CONNECT_TO_SLAVE,
     "Could not establish connection with Tovra TCP/IP Secondary"},
    {"ERROR_TCPIP_SEND_MAXBUFFERS_REACHED", ERROR_TCPIP_SEND_MAXBUFFERS_REACHED, "Max buffers reached for a TCP/IP send."},
    {"ERROR_TCPIP_SEND_FAILED", ERROR_TCPIP_SEND_FAILED, "TCP/IP sending data failed."},
    {"ERROR_TCPIP_RECEIVE_FAILED", ERROR_TCPIP_RECEIVE_FAILED, "TCP/IP receiving data failed: %s"},
};
const Utilities::StringTable kTransportMessageTable(kTransportMessages, std::size(kTransportMessages));

constexpr const char* kSource = "dctcpip";
constexpr std::size_t kMaxSendBuffers = 5;
constexpr int kSendBufferSize = 131072;
// How long a connect that can be cancelled waits between its looks.
constexpr long kCancelLookMs = 10;

struct TcpTransport {
    bool initialised = false;
    bool connected = false;
    SOCKET listening = INVALID_SOCKET;
    SOCKET connection = INVALID_SOCKET;
    WSAEVENT acceptEvent = nullptr;
    WSAEVENT receiveEvent = nullptr;
    bool dataWaiting = false;
    std::array<WSABUF, kMaxSendBuffers> sendList{};
    std::size_t sendCount = 0;
    bool listeningLoopback = false;
    // The connection's peer, as dotted text.
    std::string peer;
    // Limits of the receives (TcpipLimitRecv).
    long silenceMs = -1;
    bool hasDeadline = false;
    DWORD deadlineStart = 0;
    long deadlineMs = 0;
};

TcpTransport& transport()
{
    static TcpTransport instance;
    return instance;
}

void logFailure(int line, const char* call)
{
    MCastLogPrintf(50, "%s: %s failed: %s\n", (std::string(kSource) + "(" + std::to_string(line) + ")").c_str(), call,
                   socketErrorText(WSAGetLastError()));
}

void display(std::uint32_t id)
{
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->displayMessage(id);
}

void clearDisplay()
{
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->clearMessage();
}

void closeSocket(SOCKET& socket)
{
    if (socket != INVALID_SOCKET)
        Winsock::closesocket(socket);
    socket = INVALID_SOCKET;
}

// Unties the socket from events and makes it blocking again, or leaves
// it non-blocking (the connection: every wait on it runs through
// waitForSocket, which a Control-C ends).
bool untie(SOCKET socket, WSAEVENT event, bool blocking)
{
    if (WSAEventSelect(socket, event, 0) != 0) {
        logFailure(__LINE__, "WSAEventSelect");
        return false;
    }
    ULONG nonBlocking = blocking ? 0 : 1;
    if (Winsock::ioctlsocket(socket, static_cast<LONG>(FIONBIO), &nonBlocking) != 0) {
        logFailure(__LINE__, "ioctlsocket");
        return false;
    }
    return true;
}

// Messages leave in one gathered send each, so nothing waits for an
// acknowledgement to fill a segment (a reply would wait for it).
void sendAtOnce(SOCKET socket)
{
    const int on = 1;
    if (Winsock::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        logFailure(__LINE__, "setsockopt");
}

// Connects the socket, left non-blocking, to the peer; the wait for the
// connection has no limit of its own but ends on a Control-C, or with
// cancelled set once the predicate holds (the window's messages are
// handled between its looks).
bool connectTo(SOCKET socket, const SOCKADDR_IN& peer, const std::function<bool()>& cancel, bool& cancelled)
{
    ULONG on = 1;
    if (Winsock::ioctlsocket(socket, static_cast<LONG>(FIONBIO), &on) != 0)
        return false;
    if (Winsock::connect(socket, &peer, sizeof peer) == 0)
        return true;
    if (WSAGetLastError() != WSAEWOULDBLOCK && WSAGetLastError() != WSAEINPROGRESS)
        return false;
    if (!cancel) {
        waitForSocket(socket, SocketReady::writable);
    } else {
        while (!waitForSocket(socket, SocketReady::writable, kCancelLookMs)) {
            blockingHookOrAbort();
            if (cancel()) {
                cancelled = true;
                return false;
            }
        }
    }
    int error = 0;
    int length = sizeof error;
    if (Winsock::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return false;
    WSASetLastError(error);
    return error == 0;
}

// Raises the send buffer to the size, never lowers it: a smaller fixed
// buffer would stop the system from growing it with the link's speed.
bool sendBufferAtLeast(SOCKET socket, int size)
{
    int current = 0;
    int length = sizeof current;
    if (Winsock::getsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&current), &length) == 0 &&
        current >= size)
        return true;
    return Winsock::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size) == 0;
}

// A wait in the middle of the link's traffic. One that the user ends
// leaves a message half sent or unanswered: the link carries no other, so
// it is closed at once (what the clean-up would still send fails at once
// instead of waiting again, and the peer learns of the end).
void endLink(const char* why)
{
    TcpTransport& t = transport();
    t.connected = false;
    closeSocket(t.connection);
    t.dataWaiting = false;
    MCastLogPrintf(20, "%s: %s, connection closed\n", kSource, why);
}

void waitOnLink(SocketReady ready)
{
    try {
        waitForSocket(transport().connection, ready);
    } catch (...) {
        endLink("wait on the connection interrupted");
        throw;
    }
}

// A new connection starts without limits.
void takeConnection(SOCKET socket, std::string peer)
{
    TcpTransport& t = transport();
    closeSocket(t.connection);
    t.connection = socket;
    t.dataWaiting = false;
    t.peer = std::move(peer);
    t.silenceMs = -1;
    t.hasDeadline = false;
}

std::string dotted(DWORD address)
{
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, 4);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

// How long the next wait for received bytes may last (-1: no limit).
long receiveWaitMs()
{
    const TcpTransport& t = transport();
    long wait = t.silenceMs;
    if (t.hasDeadline) {
        const long left = std::max(0L, t.deadlineMs - static_cast<long>(GetTickCount() - t.deadlineStart));
        wait = wait < 0 ? left : std::min(wait, left);
    }
    return wait;
}

SOCKADDR_IN peerAddress(DWORD address)
{
    SOCKADDR_IN socketAddress{};
    socketAddress.sin_family = AF_INET;
    std::uint8_t port[2];
    Core::storeBigEndian16(port, kPeerTcpPort);
    std::memcpy(&socketAddress.sin_port, port, 2);
    socketAddress.sin_addr = address;
    return socketAddress;
}

} // namespace

bool TcpipInit()
{
    TcpTransport& t = transport();
    t.connected = false;
    if (!t.initialised) {
        display(MSG_MCAST_INITIALISING_PACKET_DRV_AND_IP_ADDRESS);
        WSADATA data;
        if (WSAStartup(0x0002, &data) != 0) {
            logFailure(__LINE__, "WSAStartup");
            raiseSystemError(static_cast<int>(ERROR_WATTCP_UNABLE_TO_START));
        }
        t.initialised = true;
    }
    clearDisplay();
    if (t.acceptEvent == nullptr)
        t.acceptEvent = WSACreateEvent();
    if (t.receiveEvent == nullptr)
        t.receiveEvent = WSACreateEvent();
    if (t.acceptEvent == nullptr || t.receiveEvent == nullptr) {
        logFailure(__LINE__, "WSACreateEvent");
        raiseSystemError(static_cast<int>(ERROR_TCPIP_UNABLE_TO_SETUP));
    }
    return true;
}

bool TcpipSetupListen(bool loopbackOnly)
{
    TcpTransport& t = transport();
    closeSocket(t.listening);
    t.listening = Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (t.listening == INVALID_SOCKET) {
        logFailure(__LINE__, "tv_socket");
        raiseSystemError(static_cast<int>(ERROR_TCPIP_CANT_SETUP_LISTEN));
    }
    const SOCKADDR_IN address = peerAddress(loopbackOnly ? Winsock::inet_addr("127.0.0.1") : INADDR_ANY);
    const char* failed = nullptr;
    if (Winsock::bind(t.listening, &address, sizeof address) != 0)
        failed = "tv_bind";
    else if (Winsock::listen(t.listening, 1) != 0)
        failed = "listen";
    else if (WSAEventSelect(t.listening, t.acceptEvent, FD_ACCEPT) != 0)
        failed = "WSAEventSelect";
    if (failed != nullptr) {
        logFailure(__LINE__, failed);
        closeSocket(t.listening);
        raiseSystemError(static_cast<int>(ERROR_TCPIP_CANT_SETUP_LISTEN));
    }
    t.listeningLoopback = loopbackOnly;
    MCastLogPrintf(20, "%s: listening on %s port %u\n", kSource, loopbackOnly ? "127.0.0.1" : "every address",
                   static_cast<unsigned>(kPeerTcpPort));
    return true;
}

bool TcpipAcceptConnection()
{
    TcpTransport& t = transport();
    const DWORD waited = WSAWaitForMultipleEvents(1, &t.acceptEvent, 0, 0, 0);
    if (waited == WSA_WAIT_TIMEOUT)
        return false;
    if (waited == WSA_WAIT_FAILED) {
        logFailure(__LINE__, "WSAWaitForMultipleEvents");
        raiseSystemError(static_cast<int>(ERROR_TCPIP_SLAVE_CANT_CONNECT));
    }
    WSANETWORKEVENTS events;
    if (WSAEnumNetworkEvents(t.listening, t.acceptEvent, &events) != 0) {
        logFailure(__LINE__, "WSAEnumNetworkEvents");
        raiseSystemError(static_cast<int>(ERROR_TCPIP_SLAVE_CANT_CONNECT));
    }
    if ((events.lNetworkEvents & FD_ACCEPT) == 0)
        return false;
    SOCKADDR_IN from{};
    int fromLength = sizeof from;
    SOCKET accepted = Winsock::accept(t.listening, &from, &fromLength);
    if (accepted == INVALID_SOCKET) {
        if (WSAGetLastError() == WSAEWOULDBLOCK)
            return false;
        // A connection that ended before it was taken: the wait goes on.
        if (WSAGetLastError() == WSAECONNRESET || WSAGetLastError() == WSAECONNABORTED) {
            MCastLogPrintf(30, "%s: a connection ended before it was accepted: %s\n", kSource,
                           socketErrorText(WSAGetLastError()));
            return false;
        }
        logFailure(__LINE__, "tv_accept");
        raiseSystemError(static_cast<int>(ERROR_TCPIP_SLAVE_CANT_CONNECT));
    }
    // The listener keeps its tie to the accept event.
    if (!untie(accepted, t.receiveEvent, false)) {
        Winsock::closesocket(accepted);
        raiseSystemError(static_cast<int>(ERROR_TCPIP_IDLE_FAILED));
    }
    sendAtOnce(accepted);
    takeConnection(accepted, dotted(from.sin_addr));
    MCastLogPrintf(20, "%s: connection from %s\n", kSource, t.peer.c_str());
    return true;
}

void TcpipStopListening()
{
    closeSocket(transport().listening);
}

void TcpipDropConnection(const char* why)
{
    TcpTransport& t = transport();
    if (t.connection == INVALID_SOCKET)
        return;
    closeSocket(t.connection);
    t.connected = false;
    t.dataWaiting = false;
    MCastLogPrintf(20, "%s: connection from %s closed: %s\n", kSource, t.peer.c_str(), why);
}

std::string TcpipListenAddressText()
{
    const TcpTransport& t = transport();
    if (t.listening != INVALID_SOCKET && t.listeningLoopback)
        return "127.0.0.1";
    return TcpipGetLocalIPAddress();
}

std::string TcpipPeerAddress()
{
    return transport().peer;
}

namespace {

bool (*gLoopbackProbe)() = nullptr;

} // namespace

void setTcpipLoopbackProbe(bool (*probe)())
{
    gLoopbackProbe = probe;
}

bool TcpipLoopbackAvailable()
{
    if (gLoopbackProbe != nullptr)
        return gLoopbackProbe();
    WSADATA data;
    if (WSAStartup(0x0002, &data) != 0)
        return false;
    bool found = false;
    SOCKET s = Winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) {
        std::vector<INTERFACE_INFO> list(64);
        DWORD returned = 0;
        if (WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, list.data(),
                     static_cast<DWORD>(list.size() * sizeof(INTERFACE_INFO)), &returned, nullptr, nullptr) == 0) {
            for (std::size_t i = 0; i < returned / sizeof(INTERFACE_INFO); ++i) {
                std::uint8_t first = 0;
                std::memcpy(&first, &list[i].iiAddress.AddressIn.sin_addr, 1);
                // The list holds the interfaces that are up.
                if (first == 127)
                    found = true;
            }
        }
        Winsock::closesocket(s);
    }
    WSACleanup();
    return found;
}

bool TcpipConnect(const char* address, const std::function<bool()>& cancel)
{
    SOCKET s = Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        logFailure(__LINE__, "tv_socket");
        raiseSystemError(static_cast<int>(ERROR_TCPIP_CANT_SETUP_CONNECT));
    }
    const DWORD parsed = Winsock::inet_addr(address);
    std::uint32_t message = 0;
    bool cancelled = false;
    if (parsed == 0xFFFFFFFFu || parsed == 0) {
        message = MSG_TCPIP_INVALID_IPADDRESS;
    } else {
        try {
            if (!connectTo(s, peerAddress(parsed), cancel, cancelled)) {
                if (cancelled) {
                    Winsock::closesocket(s);
                    MCastLogPrintf(20, "%s: connect to %s cancelled\n", kSource, address);
                    return false;
                }
                logFailure(__LINE__, "tv_connect");
                message = MSG_IP_CANT_CONNECT_TO_SLAVE;
            } else if (!sendBufferAtLeast(s, kSendBufferSize)) {
                logFailure(__LINE__, "setsockopt");
                message = MSG_IP_CANT_CONNECT_TO_SLAVE;
            }
        } catch (...) {
            Winsock::closesocket(s);
            throw;
        }
    }
    if (message != 0) {
        Winsock::closesocket(s);
        ShowErrorMessage(static_cast<int>(message));
        return false;
    }
    sendAtOnce(s);
    takeConnection(s, address);
    MCastLogPrintf(20, "%s: connected to %s port %u\n", kSource, address, static_cast<unsigned>(kPeerTcpPort));
    return true;
}

int TcpipSend(const void* buffer, std::uint32_t length)
{
    TcpTransport& t = transport();
    if (t.sendCount == kMaxSendBuffers) {
        MCastLogPrintf(50, "%s: %s failed: Maximum WSABUF send buffers reached\n", kSource, "TcpipSend");
        raiseSystemError(static_cast<int>(ERROR_TCPIP_SEND_MAXBUFFERS_REACHED));
    }
    t.sendList[t.sendCount++] = WSABUF{length, static_cast<char*>(const_cast<void*>(buffer))};
    return 1;
}

void TcpipFlushSend()
{
    TcpTransport& t = transport();
    // The list is emptied whatever happens: its buffers are the caller's.
    struct Emptied {
        TcpTransport& t;
        ~Emptied() { t.sendCount = 0; }
    } emptied{t};
    // Once the user stopped the run, nothing more goes to the peer: the link
    // ends, so the secondary takes what it was writing as unfinished.
    if (userAborted() && t.connection != INVALID_SOCKET) {
        endLink("the user stopped the run");
        raiseUserAbort(static_cast<int>(ERROR_USER_ABORT));
    }
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < t.sendCount; ++i)
        total += t.sendList[i].len;
    std::size_t first = 0;
    while (total > 0) {
        DWORD sent = 0;
        if (WSASend(t.connection, &t.sendList[first], static_cast<DWORD>(t.sendCount - first), &sent, 0, nullptr,
                    nullptr) != 0) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                logFailure(__LINE__, "WSASend");
                raiseSystemError(static_cast<int>(ERROR_TCPIP_SEND_FAILED));
            }
            // A peer that closed its end reads nothing more: no room opens.
            if (peerClosed(t.connection)) {
                endLink("the peer closed the connection");
                raiseSystemError(static_cast<int>(ERROR_PEER_CONNECTION_TERMINATED));
            }
            waitOnLink(SocketReady::writable);
            continue;
        }
        total -= sent;
        while (sent > 0 && first < t.sendCount) {
            WSABUF& entry = t.sendList[first];
            if (sent >= entry.len) {
                sent -= entry.len;
                ++first;
            } else {
                entry.buf += sent;
                entry.len -= sent;
                sent = 0;
            }
        }
        while (first < t.sendCount && t.sendList[first].len == 0)
            ++first;
    }
}

std::uint32_t TcpipRecv(void* buffer, std::uint32_t size, bool raiseOnFailure)
{
    TcpTransport& t = transport();
    t.dataWaiting = false;
    const int asked = static_cast<int>(size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size);
    for (;;) {
        const int n = Winsock::recv(t.connection, static_cast<char*>(buffer), asked, 0);
        if (n >= 0)
            return static_cast<std::uint32_t>(n);
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            MCastLogPrintf(50, "%s: %s failed : %s\n",
                           (std::string(kSource) + "(" + std::to_string(__LINE__) + ")").c_str(), "tv_recv",
                           socketErrorText(error));
            if (!raiseOnFailure) {
                endLink("receive failed");
                return 0;
            }
            // The operation ends as a failure, never as a success.
            raiseSystemError(static_cast<int>(ERROR_TCPIP_RECEIVE_FAILED), socketErrorText(error));
        }
        const long limit = receiveWaitMs();
        bool ready = false;
        try {
            ready = waitForSocket(t.connection, SocketReady::readable, limit);
        } catch (...) {
            endLink("wait on the connection interrupted");
            throw;
        }
        if (!ready) {
            // What the peer would still send is no longer read.
            endLink("the peer sent nothing in time");
            return kTcpipRecvTimedOut;
        }
    }
}

void TcpipLimitRecv(long silenceMs, long withinMs)
{
    TcpTransport& t = transport();
    t.silenceMs = silenceMs;
    t.hasDeadline = withinMs >= 0;
    t.deadlineStart = GetTickCount();
    t.deadlineMs = withinMs;
}

bool TcpipRecvWaiting()
{
    return TcpipWaitForRecv(0);
}

bool TcpipWaitForRecv(long timeoutMs)
{
    TcpTransport& t = transport();
    if (t.connection == INVALID_SOCKET)
        return false;
    if (!t.dataWaiting && waitForSocket(t.connection, SocketReady::readable, timeoutMs))
        t.dataWaiting = true;
    return t.dataWaiting;
}

std::string TcpipGetLocalIPAddress()
{
    char name[256] = {};
    if (Winsock::gethostname(name, sizeof name - 1) != 0)
        return {};
    HOSTENT* host = Winsock::gethostbyname(name);
    if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr)
        return {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(host->h_addr_list[0]);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

void TcpipCloseConnection()
{
    TcpTransport& t = transport();
    if (!t.initialised)
        return;
    closeSocket(t.listening);
    if (t.connection == INVALID_SOCKET)
        return;
    if (Winsock::shutdown(t.connection, SD_BOTH) != 0) {
        logFailure(__LINE__, "tv_shutdown");
    } else if (untie(t.connection, t.receiveEvent, true)) {
        char drain[100];
        while (Winsock::recv(t.connection, drain, sizeof drain, 0) > 0) {
        }
    }
    closeSocket(t.connection);
    t.dataWaiting = false;
    MCastLogPrintf(20, "%s: connection closed\n", kSource);
}

void TcpipFinish()
{
    TcpTransport& t = transport();
    if (t.initialised) {
        TcpipCloseConnection();
        WSACloseEvent(t.acceptEvent);
        WSACloseEvent(t.receiveEvent);
        t.acceptEvent = nullptr;
        t.receiveEvent = nullptr;
        WSACleanup();
        t.initialised = false;
    }
    t.connected = false;
}

bool TcpipConnected()
{
    return transport().connected;
}

void TcpipSetConnected(bool connected)
{
    transport().connected = connected;
}

} // namespace Tovra
