#include "tovra/src/rml/RmlApi.h"

#include "Core/ByteOrder.h"
#include "Platform/Time.h"
#include "tovra/src/rml/RmlSocket.h"
#include "tovra/src/rml/SessionDiscovery.h"
#include "tovra/src/rml/TransportLog.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Tovra {

namespace {

constexpr int kFdCloseBit = 5;

struct Library {
    int count = 0;
    bool initialised = false;
    std::unique_ptr<RmlSocket> socket;
    SOCKET nextClient = static_cast<SOCKET>(-2);
};

Library& library()
{
    static Library instance;
    return instance;
}

// The open socket for the handle, else null with 10038 logged.
RmlSocket* lookUp(SOCKET s, const char* call, const char* text = "argument is not an RML socket")
{
    Library& l = library();
    if (s != 0 || !l.socket) {
        rmlLogFailure(call, text, WSAENOTSOCK);
        return nullptr;
    }
    return l.socket.get();
}

// A client handle of the open root: above the counter and naming a record.
RmlClient* clientOf(SOCKET s)
{
    Library& l = library();
    if (!l.socket || s == 0 || s <= l.nextClient)
        return nullptr;
    return l.socket->client(s);
}

// The socket for the handle or one of its client handles, else null with
// 10038 logged.
RmlSocket* lookUpAny(SOCKET s, const char* call, RmlClient*& c)
{
    c = clientOf(s);
    if (c != nullptr)
        return library().socket.get();
    return lookUp(s, call);
}

int fail(const char* call, const char* text, int error)
{
    rmlLogFailure(call, text, error);
    return SOCKET_ERROR;
}

void freeSocket()
{
    Library& l = library();
    if (l.socket) {
        l.socket->free();
        l.socket.reset();
    }
}

} // namespace

RmlSocket* rmlOpenSocket()
{
    return library().socket.get();
}

int RMLInit()
{
    Library& l = library();
    if (l.count == 0) {
        MCastLogPrintf(20, "Initialising RML\n");
        WSADATA data;
        const int started = WSAStartup(0x0002, &data);
        if (started != 0) {
            rmlLogCallFailure("RmlApi.cpp(RMLInit)", "WSAStartup", started);
            return started;
        }
        rmlSetLastError(0);
        freeSocket();
        l.nextClient = static_cast<SOCKET>(-2);
        l.initialised = true;
        const int local = rmlGetLocalInterfaces(rmlLocalAddresses());
        if (local != 0) {
            WSACleanup();
            l.initialised = false;
            return rmlLastError();
        }
        MCastLogPrintf(20, "RML Initialised\n");
    }
    ++l.count;
    return 0;
}

int RMLCleanup()
{
    Library& l = library();
    if (l.count == 0) {
        rmlLogFailure("RMLCleanup", "RML not initialised", WSANOTINITIALISED);
        return WSANOTINITIALISED;
    }
    if (l.count == 1) {
        MCastLogPrintf(20, "Shutting down RML\n");
        freeSocket();
        if (WSACleanup() != 0) {
            const int error = WSAGetLastError();
            rmlLogCallFailure("RmlApi.cpp(RMLCleanup)", "WSACleanup", error);
            return error;
        }
        l.initialised = false;
        MCastLogPrintf(20, "RML shutdown\n");
    }
    --l.count;
    return 0;
}

SOCKET RMLSocket(int family, int type, int protocol, void*, unsigned int, DWORD flags)
{
    Library& l = library();
    if (!l.initialised) {
        rmlLogFailure("RMLSocket", "RML not initialised", WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    if (l.socket) {
        rmlLogFailure("RMLSocket", "too many RML sockets open", WSAEMFILE);
        return INVALID_SOCKET;
    }
    auto socket = std::make_unique<RmlSocket>();
    if (!socket->open(family, type, protocol, (flags & WSA_FLAG_MULTIPOINT_D_ROOT) != 0)) {
        socket->free();
        return INVALID_SOCKET;
    }
    l.socket = std::move(socket);
    return 0;
}

int RML_bind(SOCKET s, const SOCKADDR_IN* address, int length)
{
    RmlSocket* socket = lookUp(s, "RML_bind");
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (address == nullptr || length < static_cast<int>(sizeof *address))
        return fail("RML_bind", "addrlen too small", WSAEFAULT);
    return socket->bind(*address) ? 0 : SOCKET_ERROR;
}

SOCKET RMLJoinLeaf(SOCKET s, const SOCKADDR_IN* root, int length, const WSABUF* callerData)
{
    RmlSocket* socket = lookUp(s, "RMLJoinLeaf");
    if (socket == nullptr)
        return INVALID_SOCKET;
    if (root == nullptr || length < static_cast<int>(sizeof *root)) {
        rmlLogFailure("RMLJoinLeaf", "addrlen too small", WSAEFAULT);
        return INVALID_SOCKET;
    }
    const auto* data = callerData != nullptr ? reinterpret_cast<const std::uint8_t*>(callerData->buf) : nullptr;
    const std::size_t size = callerData != nullptr ? callerData->len : 0;
    return socket->joinLeaf(*root, data, size) ? s : INVALID_SOCKET;
}

int RML_listen(SOCKET s, int backlog)
{
    RmlSocket* socket = lookUp(s, "RML_listen");
    if (socket == nullptr)
        return SOCKET_ERROR;
    // A leaf holds no join requests to listen for.
    if (!socket->isRoot())
        return fail("RML_listen", "listening is not supported on leaf sockets", WSAEOPNOTSUPP);
    socket->listen(backlog);
    return 0;
}

SOCKET RMLAccept(SOCKET s, SOCKADDR_IN* address, int* length)
{
    return RMLAccept(s, address, length, nullptr, 0);
}

SOCKET RMLAccept(SOCKET s, SOCKADDR_IN* address, int* length, RmlAcceptCondition condition, DWORD_PTR conditionData)
{
    Library& l = library();
    if (!l.initialised) {
        rmlLogFailure("RMLAccept", "RML not initialised", WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    if (clientOf(s) != nullptr) {
        rmlLogFailure("RMLAccept", "accepting is not support on leaf sockets", WSAEOPNOTSUPP);
        return INVALID_SOCKET;
    }
    RmlSocket* socket = lookUp(s, "RMLAccept");
    if (socket == nullptr)
        return INVALID_SOCKET;
    if (socket->state != kRmlListen) {
        rmlLogFailure("RMLAccept", "socket is not listening", WSAEINVAL);
        return INVALID_SOCKET;
    }
    if (address != nullptr && (length == nullptr || *length < static_cast<int>(sizeof *address))) {
        rmlLogFailure("RMLAccept", "addrlen too small", WSAEFAULT);
        return INVALID_SOCKET;
    }
    // What has arrived first, without blocking.
    if (!socket->wait(0))
        return INVALID_SOCKET;
    const SOCKET handle = l.nextClient;
    if (socket->accept(condition, conditionData, handle, address, length) != 0)
        return INVALID_SOCKET;
    --l.nextClient;
    return handle;
}

int RMLSend(SOCKET s, const WSABUF* buffers, DWORD count, DWORD* sent)
{
    RmlSocket* socket = lookUp(s, "RMLSend");
    if (socket == nullptr)
        return SOCKET_ERROR;
    socket->rearm(FD_WRITE);
    if (socket->isRoot())
        socket->startSession();
    DWORD total = 0;
    for (DWORD i = 0; i < count; ++i) {
        std::size_t taken = 0;
        const bool ok = socket->send(reinterpret_cast<const std::uint8_t*>(buffers[i].buf), buffers[i].len, taken);
        total += static_cast<DWORD>(taken);
        if (!ok) {
            if (sent != nullptr)
                *sent = total;
            return SOCKET_ERROR;
        }
        if (taken < buffers[i].len)
            break;
    }
    if (sent != nullptr)
        *sent = total;
    return 0;
}

int RML_recv(SOCKET s, char* buffer, int length, int, long limitMs)
{
    RmlSocket* socket = lookUp(s, "RML_recv", "argument is not a socket");
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (buffer == nullptr || length < 0)
        return fail("RML_recv", "buffer invalid", WSAEFAULT);
    if (socket->isRoot())
        socket->startSession();
    return socket->receive(reinterpret_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(length), limitMs);
}

int RML_shutdown(SOCKET s, int how)
{
    RmlSocket* socket = lookUp(s, "RML_shutdown");
    if (socket == nullptr)
        return SOCKET_ERROR;
    return socket->shutdown(how) ? 0 : SOCKET_ERROR;
}

int RML_closesocket(SOCKET s, long limitMs)
{
    if (clientOf(s) != nullptr)
        return 0;
    RmlSocket* socket = lookUp(s, "RML_closesocket");
    if (socket == nullptr)
        return SOCKET_ERROR;
    const int result = socket->close(limitMs);
    if (result == 1)
        return 0; // left open until a later close or RMLCleanup
    freeSocket();
    return result == 0 ? 0 : SOCKET_ERROR;
}

int RML_setsockopt(SOCKET s, int, int option, const char* value, int length)
{
    RmlSocket* socket = lookUp(s, "RML_setsockopt");
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (option == kRmlSoLinger) {
        if (value == nullptr || length < 4)
            return fail("RML_setsockopt", "optlen too small", WSAEFAULT);
        RmlLinger linger{};
        std::memcpy(&linger, value, sizeof linger);
        if (linger.onOff == 0)
            return fail("RML_setsockopt", "option value not supported", WSAEINVAL);
        socket->closeLimitMs = static_cast<std::uint32_t>(linger.seconds) * 1000u;
        return 0;
    }
    if (option == kRmlSoSndBuf) {
        if (value == nullptr || length < 4)
            return fail("RML_setsockopt", "optlen too small", WSAEFAULT);
        std::uint32_t size = 0;
        std::memcpy(&size, value, sizeof size);
        return socket->setSendBuffer(size) ? 0 : SOCKET_ERROR;
    }
    return fail("RML_setsockopt", "option is not supported", WSAENOPROTOOPT);
}

int RML_getsockopt(SOCKET s, int, int option, char* value, int* length)
{
    RmlSocket* socket = lookUp(s, "RML_getsockopt");
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (option != kRmlSoSndBuf)
        return fail("RML_getsockopt", "option is not supported", WSAENOPROTOOPT);
    if (value == nullptr || length == nullptr || *length < 4)
        return fail("RML_getsockopt", "optlen too small", WSAEFAULT);
    const std::uint32_t size = socket->sendBufferSize();
    std::memcpy(value, &size, sizeof size);
    *length = 4;
    return 0;
}

int RML_ioctlsocket(SOCKET s, long, ULONG* argument)
{
    RmlSocket* socket = lookUp(s, "RML_ioctlsocket");
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (argument == nullptr)
        return fail("RML_ioctlsocket", "*argp invalid", WSAEINVAL);
    if (*argument != 0) {
        socket->blocking = false;
        return 0;
    }
    if (socket->selectedEvents != 0)
        return fail("RML_ioctlsocket", "*argp invalid", WSAEINVAL);
    socket->blocking = true;
    return 0;
}

int RMLIoctl(SOCKET s, DWORD code, const void* input, DWORD inputLength, void*, DWORD, DWORD* returned)
{
    RmlSocket* socket = lookUp(s, "RMLIoctl");
    if (socket == nullptr)
        return SOCKET_ERROR;
    std::uint32_t value = 0;
    if (input != nullptr && inputLength >= 4)
        std::memcpy(&value, input, 4);
    if (code == RML_SIO_THROTTLE) {
        if (input == nullptr || inputLength < 4)
            return fail("RMLIoctl", "input invalid", WSAEFAULT);
        socket->setThrottle(value);
    } else if (code == RML_SIO_UDM_TYPE) {
        if (input == nullptr || inputLength < 4)
            return fail("RMLIoctl", "input invalid", WSAEFAULT);
        if (value > 3) {
            MCastLogPrintf(kRmlErrorLevel, "%s: Invalid UDM mode [%d] passed to RMLIoctl( RML_SIO_UDM_TYPE )\n",
                           "RmlApi.cpp(RMLIoctl)", static_cast<int>(value));
            rmlSetLastError(WSAEINVAL);
            return SOCKET_ERROR;
        }
        socket->forcedMode = value == 3 ? -1 : static_cast<int>(value);
    } else if (code == kRmlSioMulticastScope || code == RML_SIO_SERVER_ADDRESS) {
        if (!socket->isRoot())
            return fail("RMLIoctl", "only a root takes this code", WSAEOPNOTSUPP);
        if (input == nullptr || inputLength < 4)
            return fail("RMLIoctl", "input invalid", WSAEFAULT);
        if (code == kRmlSioMulticastScope) {
            if (!socket->setMulticastTtl(static_cast<int>(value)))
                return SOCKET_ERROR;
        } else {
            SOCKADDR_IN session{};
            session.sin_family = AF_INET;
            session.sin_port = Core::byteSwap16(7777);
            std::memcpy(&session.sin_addr, input, 4);
            socket->sessionAddress = session;
            MCastLogPrintf(20, "Server multicast address set to %s\n", rmlAddressText(session, false).c_str());
        }
    } else {
        return 0;
    }
    if (returned != nullptr)
        *returned = 0;
    return 0;
}

int RML_getsockname(SOCKET s, SOCKADDR_IN* address, int* length)
{
    RmlClient* c = nullptr;
    RmlSocket* socket = lookUpAny(s, "RML_getsockname", c);
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (address == nullptr || length == nullptr || *length < static_cast<int>(sizeof *address))
        return fail("RML_getsockname", "addrlen too small", WSAEFAULT);
    *address = socket->boundAddress;
    *length = sizeof *address;
    return 0;
}

int RMLEventSelect(SOCKET s, WSAEVENT event, long events)
{
    RmlClient* c = nullptr;
    RmlSocket* socket = lookUpAny(s, "RMLEventSelect", c);
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (c != nullptr) {
        if ((c->recordedEvents & events) != 0) {
            if (!WSASetEvent(event))
                return fail("RMLEventSelect", "event invalid", WSAEINVAL);
            c->armedEvents &= ~(c->recordedEvents & events);
        }
        c->event = event;
        c->selectedEvents = events;
        return 0;
    }
    socket->blocking = false;
    if ((socket->recordedEvents & events) != 0) {
        if (!WSASetEvent(event))
            return fail("RMLEventSelect", "event invalid", WSAEINVAL);
        socket->armedEvents &= ~(socket->recordedEvents & events);
    }
    socket->selectedEvent = event;
    socket->selectedEvents = events;
    return 0;
}

int RMLEnumNetworkEvents(SOCKET s, WSAEVENT event, WSANETWORKEVENTS* events)
{
    RmlClient* c = nullptr;
    RmlSocket* socket = lookUpAny(s, "RMLEnumNetworkEvents", c);
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (event != WSA_INVALID_EVENT && !WSAResetEvent(event))
        return fail("RMLEnumNetworkEvents", "hEventObject invalid", WSAEINVAL);
    if (events == nullptr)
        return fail("RMLEnumNetworkEvents", "lpNetworkEvents invalid", WSAEFAULT);
    std::memset(events, 0, sizeof *events);
    if (c != nullptr) {
        events->lNetworkEvents = c->recordedEvents & c->selectedEvents;
        if ((events->lNetworkEvents & FD_CLOSE) != 0)
            events->iErrorCode[kFdCloseBit] = c->state == kRmlAborted ? WSAECONNABORTED
                                              : c->state == kRmlReset ? WSAECONNRESET
                                                                      : 0;
        c->recordedEvents &= ~events->lNetworkEvents;
        return 0;
    }
    events->lNetworkEvents = socket->recordedEvents & socket->selectedEvents;
    socket->recordedEvents &= ~events->lNetworkEvents;
    return 0;
}

DWORD RMLWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD limitMs, BOOL alertable)
{
    // The one socket exists or not; a second socket to wait on cannot.
    RmlSocket* socket = rmlOpenSocket();
    if (socket == nullptr)
        return WSAWaitForMultipleEvents(count, events, waitAll, limitMs, alertable);
    const DWORD start = GetTickCount();
    if (!socket->wait(0))
        return kRmlWaitTimeout;
    for (;;) {
        const DWORD ready = WSAWaitForMultipleEvents(count, events, waitAll, 0, alertable);
        if (ready != WSA_WAIT_TIMEOUT) {
            if (ready == WSA_WAIT_FAILED)
                rmlLogCallFailure("RmlApi.cpp(wait)", "WSAWaitForMultipleEvents", WSAGetLastError());
            return ready;
        }
        const DWORD passed = GetTickCount() - start;
        if (limitMs != WSA_INFINITE && passed >= limitMs)
            return kRmlWaitTimeout;
        const DWORD rest = limitMs == WSA_INFINITE ? 1000 : limitMs - passed;
        // The caller's events and the socket's own, until the next timer.
        std::vector<WSAEVENT> all(events, events + count);
        all.push_back(socket->udpEvent());
        const DWORD woken = WSAWaitForMultipleEvents(static_cast<DWORD>(all.size()), all.data(), 0,
                                                     socket->nextTimerWait(rest), alertable);
        if (woken == WSA_WAIT_FAILED) {
            rmlLogCallFailure("RmlApi.cpp(wait)", "WSAWaitForMultipleEvents", WSAGetLastError());
            return woken;
        }
        if (woken < WSA_WAIT_EVENT_0 + count)
            return woken;
        if (!socket->wait(0))
            return kRmlWaitTimeout;
    }
}

int RMLGetClientCount(SOCKET s)
{
    RmlSocket* socket = lookUp(s, "RMLGetClientCount");
    if (socket == nullptr)
        return SOCKET_ERROR;
    return socket->isRoot() ? static_cast<int>(socket->clientCount()) : 1;
}

int RMLGetLastError()
{
    return rmlLastError();
}

void RMLSetBlockingHook(RmlBlockingHook hook)
{
    rmlSetBlockingHook(hook);
}

} // namespace Tovra
