#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/Sockets.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr int kWinSolSocket = 0xFFFF;
constexpr int kWinSoSndBuf = 0x1001;
constexpr int kWinSoRcvBuf = 0x1002;
constexpr int kWinSoBroadcast = 0x0020;
constexpr int kWinSoReuseAddr = 0x0004;
constexpr int kWinSoError = 0x1007;
constexpr int kWinTcpNoDelay = 0x0001;
constexpr int kWinIpMulticastIf = 9;
constexpr int kWinIpMulticastTtl = 10;
constexpr int kWinIpMulticastLoop = 11;
constexpr int kWinIpAddMembership = 12;
constexpr int kWinIpDropMembership = 13;
constexpr ULONG kWinIffUp = 0x01;
constexpr ULONG kWinIffBroadcast = 0x02;
constexpr ULONG kWinIffLoopback = 0x04;
constexpr ULONG kWinIffPointToPoint = 0x08;
constexpr ULONG kWinIffMulticast = 0x10;
constexpr ULONG kWinFionbio = 0x8004667Eu;

std::atomic<int> gStarted{0};
thread_local int gLastError = 0;

struct SocketEvent {
    SOCKET socket = INVALID_SOCKET;
    LONG mask = 0;
    std::atomic<bool> writeRecorded{false};
    std::atomic<bool> signalled{false};
};

// The event each socket is tied to, so that a send that would block can
// record FD_WRITE again.
std::mutex gTiesMutex;
std::map<SOCKET, SocketEvent*> gTies;

void tie(SOCKET socket, SocketEvent* event)
{
    std::lock_guard<std::mutex> lock(gTiesMutex);
    for (auto it = gTies.begin(); it != gTies.end();) {
        if (it->second == event || it->first == socket)
            it = gTies.erase(it);
        else
            ++it;
    }
    if (socket != INVALID_SOCKET)
        gTies[socket] = event;
}

void untieEvent(SocketEvent* event)
{
    std::lock_guard<std::mutex> lock(gTiesMutex);
    for (auto it = gTies.begin(); it != gTies.end();) {
        if (it->second == event)
            it = gTies.erase(it);
        else
            ++it;
    }
}

void untieSocket(SOCKET socket)
{
    std::lock_guard<std::mutex> lock(gTiesMutex);
    auto it = gTies.find(socket);
    if (it != gTies.end()) {
        it->second->socket = INVALID_SOCKET;
        gTies.erase(it);
    }
}

void sendWouldBlock(SOCKET socket)
{
    std::lock_guard<std::mutex> lock(gTiesMutex);
    auto it = gTies.find(socket);
    if (it != gTies.end() && (it->second->mask & FD_WRITE) != 0)
        it->second->writeRecorded = true;
}

int mapErrno(int error)
{
    switch (error) {
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
        return WSAECONNRESET;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAENOTSOCK;
    case EACCES:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
        return WSAEMFILE;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case EPIPE:
        return WSAESHUTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEINVAL;
    }
}

int failErrno()
{
    gLastError = mapErrno(errno);
    return SOCKET_ERROR;
}

bool datagramSocket(int descriptor)
{
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

// A send's failure; a send that would block records FD_WRITE again.
int failSend(SOCKET socket)
{
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK)
        sendWouldBlock(socket);
    gLastError = mapErrno(error);
    return SOCKET_ERROR;
}

// A receive's failure; on UDP a refused port (ICMP) reads as a reset.
int failReceive(int descriptor)
{
    const int error = errno;
    gLastError = error == ECONNREFUSED && datagramSocket(descriptor) ? WSAECONNRESET : mapErrno(error);
    return SOCKET_ERROR;
}

void fromHost(const sockaddr_in& host, SOCKADDR_IN* address, int* length)
{
    if (address == nullptr || length == nullptr || *length < static_cast<int>(sizeof *address))
        return;
    address->sin_family = static_cast<SHORT>(host.sin_family);
    address->sin_port = host.sin_port;
    address->sin_addr = host.sin_addr.s_addr;
    std::memset(address->sin_zero, 0, sizeof address->sin_zero);
    *length = sizeof *address;
}

bool started()
{
    if (gStarted.load() > 0)
        return true;
    gLastError = WSANOTINITIALISED;
    return false;
}

int fd(SOCKET socket)
{
    return socket > static_cast<SOCKET>(0x7FFFFFFF) ? -1 : static_cast<int>(socket);
}

bool setNonBlocking(int descriptor, bool on)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0)
        return false;
    return ::fcntl(descriptor, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

sockaddr_in toHost(const SOCKADDR_IN& address)
{
    sockaddr_in host{};
    host.sin_family = static_cast<sa_family_t>(address.sin_family);
    host.sin_port = address.sin_port;
    host.sin_addr.s_addr = address.sin_addr;
    return host;
}

bool listening(int descriptor)
{
    int on = 0;
    socklen_t length = sizeof on;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &on, &length) == 0 && on != 0;
}

// The events of the mask that the socket has now (FD_WRITE only while
// recorded).
LONG pendingEvents(SOCKET socket, LONG mask, const SocketEvent* tied)
{
    const int descriptor = fd(socket);
    const bool wantWrite = (mask & FD_WRITE) != 0 && tied != nullptr && tied->writeRecorded;
    pollfd entry{descriptor, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
    if (descriptor < 0 || ::poll(&entry, 1, 0) <= 0)
        return 0;
    LONG found = 0;
    if ((entry.revents & POLLOUT) != 0)
        found |= FD_WRITE;
    if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (datagramSocket(descriptor)) {
            found |= FD_READ;
        } else if (listening(descriptor)) {
            found |= FD_ACCEPT;
        } else {
            char byte = 0;
            const ssize_t n = ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n > 0)
                found |= FD_READ;
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                found |= FD_CLOSE;
        }
    }
    return found & mask;
}

// The buffers as the kernel's vector; false (with the error) when sockets
// are not started or the call cannot be served.
bool gather(WSABUF* buffers, DWORD count, void* overlapped, void* completion, iovec* parts)
{
    if (!started())
        return false;
    if (overlapped != nullptr || completion != nullptr || (count > 0 && buffers == nullptr) || count > IOV_MAX) {
        gLastError = WSAEINVAL;
        return false;
    }
    for (DWORD i = 0; i < count; ++i)
        parts[i] = iovec{buffers[i].buf, buffers[i].len};
    return true;
}

} // namespace

int WSAStartup(WORD version, WSADATA* data)
{
    if ((version & 0xFF) < 1)
        return WSAVERNOTSUPPORTED;
    if (data != nullptr) {
        std::memset(data, 0, sizeof *data);
        data->wVersion = (version & 0xFF) >= 2 ? 0x0202 : version;
        data->wHighVersion = 0x0202;
        std::strcpy(data->szDescription, "BSD sockets");
        std::strcpy(data->szSystemStatus, "Running");
    }
    ++gStarted;
    return 0;
}

int WSACleanup()
{
    if (!started())
        return SOCKET_ERROR;
    --gStarted;
    return 0;
}

int WSAGetLastError()
{
    return gLastError;
}

void WSASetLastError(int error)
{
    gLastError = error;
}

WSAEVENT WSACreateEvent()
{
    return new SocketEvent;
}

BOOL WSACloseEvent(WSAEVENT event)
{
    if (event == nullptr) {
        gLastError = WSA_INVALID_HANDLE;
        return 0;
    }
    untieEvent(static_cast<SocketEvent*>(event));
    delete static_cast<SocketEvent*>(event);
    return 1;
}

BOOL WSASetEvent(WSAEVENT event)
{
    if (event == nullptr) {
        gLastError = WSA_INVALID_HANDLE;
        return 0;
    }
    static_cast<SocketEvent*>(event)->signalled = true;
    return 1;
}

BOOL WSAResetEvent(WSAEVENT event)
{
    if (event == nullptr) {
        gLastError = WSA_INVALID_HANDLE;
        return 0;
    }
    static_cast<SocketEvent*>(event)->signalled = false;
    return 1;
}

int WSAEventSelect(SOCKET socket, WSAEVENT event, LONG networkEvents)
{
    if (!started())
        return SOCKET_ERROR;
    if (event == nullptr) {
        gLastError = WSA_INVALID_HANDLE;
        return SOCKET_ERROR;
    }
    const int descriptor = fd(socket);
    if (descriptor < 0 || !setNonBlocking(descriptor, true))
        return failErrno();
    auto* tied = static_cast<SocketEvent*>(event);
    tied->socket = networkEvents != 0 ? socket : INVALID_SOCKET;
    tied->mask = networkEvents;
    tied->writeRecorded = (networkEvents & FD_WRITE) != 0;
    tie(tied->socket, tied);
    return 0;
}

DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL, DWORD timeout, BOOL)
{
    if (count == 0 || events == nullptr) {
        gLastError = WSA_INVALID_PARAMETER;
        return WSA_WAIT_FAILED;
    }
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            const auto* event = static_cast<const SocketEvent*>(events[i]);
            if (event == nullptr) {
                gLastError = WSA_INVALID_HANDLE;
                return WSA_WAIT_FAILED;
            }
            if (event->signalled ||
                (event->socket != INVALID_SOCKET && pendingEvents(event->socket, event->mask, event) != 0))
                return WSA_WAIT_EVENT_0 + i;
        }
        if (timeout == 0)
            return WSA_WAIT_TIMEOUT;
        const DWORD step = timeout == WSA_INFINITE || timeout > 10 ? 10 : timeout;
        ::usleep(step * 1000);
        if (timeout != WSA_INFINITE)
            timeout -= step;
    }
}

int WSAEnumNetworkEvents(SOCKET socket, WSAEVENT event, WSANETWORKEVENTS* events)
{
    if (!started())
        return SOCKET_ERROR;
    if (events == nullptr) {
        gLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    std::memset(events, 0, sizeof *events);
    auto* tied = static_cast<SocketEvent*>(event);
    if (tied != nullptr)
        tied->signalled = false;
    const bool ours = tied != nullptr && tied->socket == socket;
    events->lNetworkEvents = pendingEvents(socket, ours ? tied->mask : 0, ours ? tied : nullptr);
    if ((events->lNetworkEvents & FD_WRITE) != 0)
        tied->writeRecorded = false;
    return 0;
}

int WSASend(SOCKET socket, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, void* overlapped, void* completion)
{
    return WSASendTo(socket, buffers, count, sent, flags, nullptr, 0, overlapped, completion);
}

SOCKET WSASocket(int family, int type, int protocol, void*, unsigned int, DWORD)
{
    return Winsock::socket(family, type, protocol);
}

int WSASendTo(SOCKET socket, WSABUF* buffers, DWORD count, DWORD* sent, DWORD, const SOCKADDR_IN* to, int toLength,
              void* overlapped, void* completion)
{
    iovec parts[IOV_MAX];
    if (!gather(buffers, count, overlapped, completion, parts))
        return SOCKET_ERROR;
    if (to != nullptr && toLength < static_cast<int>(sizeof *to)) {
        gLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    sockaddr_in host{};
    msghdr message{};
    if (to != nullptr) {
        host = toHost(*to);
        message.msg_name = &host;
        message.msg_namelen = sizeof host;
    }
    message.msg_iov = parts;
    message.msg_iovlen = count;
    ssize_t n = 0;
    do
        n = ::sendmsg(fd(socket), &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return failSend(socket);
    if (sent != nullptr)
        *sent = static_cast<DWORD>(n);
    return 0;
}

int WSARecvFrom(SOCKET socket, WSABUF* buffers, DWORD count, DWORD* received, DWORD* flags, SOCKADDR_IN* from,
                int* fromLength, void* overlapped, void* completion)
{
    iovec parts[IOV_MAX];
    if (!gather(buffers, count, overlapped, completion, parts))
        return SOCKET_ERROR;
    sockaddr_in host{};
    msghdr message{};
    message.msg_name = &host;
    message.msg_namelen = sizeof host;
    message.msg_iov = parts;
    message.msg_iovlen = count;
    const int descriptor = fd(socket);
    ssize_t n = 0;
    do
        n = ::recvmsg(descriptor, &message, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return failReceive(descriptor);
    if (received != nullptr)
        *received = static_cast<DWORD>(n);
    if (flags != nullptr)
        *flags = 0;
    fromHost(host, from, fromLength);
    if ((message.msg_flags & MSG_TRUNC) != 0) {
        gLastError = WSAEMSGSIZE;
        return SOCKET_ERROR;
    }
    return 0;
}

int WSAIoctl(SOCKET, DWORD code, void* input, DWORD inputLength, void* output, DWORD outputLength, DWORD* returned,
             void* overlapped, void* completion)
{
    if (!started())
        return SOCKET_ERROR;
    if (code == SIO_ROUTING_INTERFACE_QUERY && overlapped == nullptr && completion == nullptr) {
        if (input == nullptr || inputLength < sizeof(SOCKADDR_IN) || output == nullptr ||
            outputLength < sizeof(SOCKADDR_IN)) {
            gLastError = WSAEFAULT;
            return SOCKET_ERROR;
        }
        // The kernel's choice of source address for a datagram to there.
        const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = toHost(*static_cast<const SOCKADDR_IN*>(input));
        sockaddr_in local{};
        socklen_t length = sizeof local;
        const bool routed = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                            ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0;
        if (probe >= 0)
            ::close(probe);
        if (!routed) {
            gLastError = WSAENETUNREACH;
            return SOCKET_ERROR;
        }
        int outLength = sizeof(SOCKADDR_IN);
        fromHost(local, static_cast<SOCKADDR_IN*>(output), &outLength);
        if (returned != nullptr)
            *returned = sizeof(SOCKADDR_IN);
        return 0;
    }
    if (code != SIO_GET_INTERFACE_LIST || overlapped != nullptr || completion != nullptr) {
        gLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    const auto interfaces = Tovra::Platform::localInterfaces();
    const DWORD needed = static_cast<DWORD>(interfaces.size() * sizeof(INTERFACE_INFO));
    if (output == nullptr || outputLength < needed) {
        gLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    auto* entries = static_cast<INTERFACE_INFO*>(output);
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        INTERFACE_INFO entry{};
        entry.iiFlags = interfaces[i].flags;
        entry.iiAddress.AddressIn.sin_family = AF_INET;
        entry.iiAddress.AddressIn.sin_addr = interfaces[i].address;
        entry.iiNetmask.AddressIn.sin_family = AF_INET;
        entry.iiNetmask.AddressIn.sin_addr = interfaces[i].mask;
        entry.iiBroadcastAddress.AddressIn.sin_family = AF_INET;
        entry.iiBroadcastAddress.AddressIn.sin_addr = interfaces[i].address | ~interfaces[i].mask;
        std::memcpy(&entries[i], &entry, sizeof entry);
    }
    if (returned != nullptr)
        *returned = needed;
    return 0;
}

namespace Tovra::Platform {

std::vector<LocalInterface> localInterfaces()
{
    std::vector<LocalInterface> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        LocalInterface one;
        one.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        if (entry->ifa_netmask != nullptr)
            one.mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        one.flags = kWinIffUp;
        if ((entry->ifa_flags & IFF_BROADCAST) != 0)
            one.flags |= kWinIffBroadcast;
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0)
            one.flags |= kWinIffLoopback;
        if ((entry->ifa_flags & IFF_POINTOPOINT) != 0)
            one.flags |= kWinIffPointToPoint;
        if ((entry->ifa_flags & IFF_MULTICAST) != 0)
            one.flags |= kWinIffMulticast;
        one.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        found.push_back(one);
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace Tovra::Platform

namespace Winsock {

SOCKET socket(int family, int type, int protocol)
{
    if (!started())
        return INVALID_SOCKET;
    const int descriptor = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (descriptor < 0) {
        failErrno();
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(descriptor);
}

int bind(SOCKET socket, const SOCKADDR_IN* address, int length)
{
    if (!started())
        return SOCKET_ERROR;
    if (address == nullptr || length < static_cast<int>(sizeof *address)) {
        gLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    const int descriptor = fd(socket);
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in host = toHost(*address);
    return ::bind(descriptor, reinterpret_cast<const sockaddr*>(&host), sizeof host) == 0 ? 0 : failErrno();
}

int listen(SOCKET socket, int backlog)
{
    if (!started())
        return SOCKET_ERROR;
    return ::listen(fd(socket), backlog) == 0 ? 0 : failErrno();
}

SOCKET accept(SOCKET socket, SOCKADDR_IN* address, int* length)
{
    if (!started())
        return INVALID_SOCKET;
    sockaddr_in host{};
    socklen_t hostLength = sizeof host;
    const int descriptor = ::accept4(fd(socket), reinterpret_cast<sockaddr*>(&host), &hostLength, SOCK_CLOEXEC);
    if (descriptor < 0) {
        failErrno();
        return INVALID_SOCKET;
    }
    // A socket accepted from a listening socket tied to an event inherits
    // its non-blocking mode on Windows; Linux clears it, so set it again.
    const int flags = ::fcntl(fd(socket), F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0)
        setNonBlocking(descriptor, true);
    if (address != nullptr && length != nullptr && *length >= static_cast<int>(sizeof *address)) {
        address->sin_family = static_cast<SHORT>(host.sin_family);
        address->sin_port = host.sin_port;
        address->sin_addr = host.sin_addr.s_addr;
        std::memset(address->sin_zero, 0, sizeof address->sin_zero);
        *length = sizeof *address;
    }
    return static_cast<SOCKET>(descriptor);
}

int connect(SOCKET socket, const SOCKADDR_IN* address, int length)
{
    if (!started())
        return SOCKET_ERROR;
    if (address == nullptr || length < static_cast<int>(sizeof *address)) {
        gLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    const sockaddr_in host = toHost(*address);
    int result = 0;
    do
        result = ::connect(fd(socket), reinterpret_cast<const sockaddr*>(&host), sizeof host);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : failErrno();
}

int shutdown(SOCKET socket, int how)
{
    if (!started())
        return SOCKET_ERROR;
    const int mode = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(fd(socket), mode) == 0 ? 0 : failErrno();
}

int closesocket(SOCKET socket)
{
    if (!started())
        return SOCKET_ERROR;
    untieSocket(socket);
    return ::close(fd(socket)) == 0 ? 0 : failErrno();
}

int recv(SOCKET socket, char* buffer, int length, int flags)
{
    if (!started())
        return SOCKET_ERROR;
    if (length < 0) {
        gLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    ssize_t n = 0;
    do
        n = ::recv(fd(socket), buffer, static_cast<std::size_t>(length), flags);
    while (n < 0 && errno == EINTR);
    return n < 0 ? failErrno() : static_cast<int>(n);
}

int setsockopt(SOCKET socket, int level, int name, const char* value, int length)
{
    if (!started())
        return SOCKET_ERROR;
    if (value == nullptr || length < 1) {
        gLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    const int descriptor = fd(socket);
    int number = 0;
    if (length >= 4)
        std::memcpy(&number, value, sizeof number);
    else
        number = static_cast<unsigned char>(value[0]);
    int result = -1;
    if (level == kWinSolSocket) {
        const int hostName = name == kWinSoSndBuf      ? SO_SNDBUF
                             : name == kWinSoRcvBuf    ? SO_RCVBUF
                             : name == kWinSoBroadcast ? SO_BROADCAST
                             : name == kWinSoReuseAddr ? SO_REUSEADDR
                                                       : -1;
        if (hostName < 0 || length < 4) {
            gLastError = hostName < 0 ? WSAENOPROTOOPT : WSAEFAULT;
            return SOCKET_ERROR;
        }
        result = ::setsockopt(descriptor, SOL_SOCKET, hostName, &number, sizeof number);
    } else if (level == IPPROTO_TCP) {
        if (name != kWinTcpNoDelay) {
            gLastError = WSAENOPROTOOPT;
            return SOCKET_ERROR;
        }
        const int on = number != 0 ? 1 : 0;
        result = ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    } else if (level == IPPROTO_IP) {
        if (name == kWinIpAddMembership || name == kWinIpDropMembership) {
            if (length < 8) {
                gLastError = WSAEFAULT;
                return SOCKET_ERROR;
            }
            ip_mreq request{};
            std::memcpy(&request.imr_multiaddr.s_addr, value, 4);
            std::memcpy(&request.imr_interface.s_addr, value + 4, 4);
            result = ::setsockopt(descriptor, IPPROTO_IP,
                                  name == kWinIpAddMembership ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request,
                                  sizeof request);
        } else if (name == kWinIpMulticastIf) {
            if (length < 4) {
                gLastError = WSAEFAULT;
                return SOCKET_ERROR;
            }
            in_addr address{};
            std::memcpy(&address.s_addr, value, 4);
            result = ::setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address);
        } else if (name == kWinIpMulticastTtl || name == kWinIpMulticastLoop) {
            const unsigned char byte = static_cast<unsigned char>(number);
            result =
                ::setsockopt(descriptor, IPPROTO_IP, name == kWinIpMulticastTtl ? IP_MULTICAST_TTL : IP_MULTICAST_LOOP,
                             &byte, sizeof byte);
        } else {
            gLastError = WSAENOPROTOOPT;
            return SOCKET_ERROR;
        }
    } else {
        gLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    return result == 0 ? 0 : failErrno();
}

int getsockopt(SOCKET socket, int level, int name, char* value, int* length)
{
    if (!started())
        return SOCKET_ERROR;
    if (value == nullptr || length == nullptr || *length < 4) {
        gLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    if (level != kWinSolSocket || (name != kWinSoSndBuf && name != kWinSoRcvBuf && name != kWinSoError)) {
        gLastError = WSAENOPROTOOPT;
        return SOCKET_ERROR;
    }
    if (name == kWinSoError) {
        int error = 0;
        socklen_t errorLength = sizeof error;
        if (::getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0)
            return failErrno();
        const int code = error == 0 ? 0 : mapErrno(error);
        std::memcpy(value, &code, sizeof code);
        *length = sizeof code;
        return 0;
    }
    int size = 0;
    socklen_t hostLength = sizeof size;
    if (::getsockopt(fd(socket), SOL_SOCKET, name == kWinSoSndBuf ? SO_SNDBUF : SO_RCVBUF, &size, &hostLength) != 0)
        return failErrno();
    // The kernel reports twice what was asked (its own bookkeeping).
    size /= 2;
    std::memcpy(value, &size, sizeof size);
    *length = sizeof size;
    return 0;
}

int getsockname(SOCKET socket, SOCKADDR_IN* address, int* length)
{
    if (!started())
        return SOCKET_ERROR;
    if (address == nullptr || length == nullptr || *length < static_cast<int>(sizeof *address)) {
        gLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    sockaddr_in host{};
    socklen_t hostLength = sizeof host;
    if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&host), &hostLength) != 0)
        return failErrno();
    fromHost(host, address, length);
    return 0;
}

int sendto(SOCKET socket, const char* buffer, int length, int flags, const SOCKADDR_IN* to, int toLength)
{
    if (length < 0) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    WSABUF part{static_cast<ULONG>(length), const_cast<char*>(buffer)};
    DWORD sent = 0;
    if (WSASendTo(socket, &part, 1, &sent, static_cast<DWORD>(flags), to, toLength, nullptr, nullptr) != 0)
        return SOCKET_ERROR;
    return static_cast<int>(sent);
}

int recvfrom(SOCKET socket, char* buffer, int length, int, SOCKADDR_IN* from, int* fromLength)
{
    if (length < 0) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    WSABUF part{static_cast<ULONG>(length), buffer};
    DWORD received = 0;
    DWORD flags = 0;
    if (WSARecvFrom(socket, &part, 1, &received, &flags, from, fromLength, nullptr, nullptr) != 0)
        return SOCKET_ERROR;
    return static_cast<int>(received);
}

int select(int, FD_SET* readSet, FD_SET* writeSet, FD_SET* exceptSet, const TIMEVAL* timeout)
{
    if (!started())
        return SOCKET_ERROR;
    std::vector<pollfd> entries;
    auto add = [&](FD_SET* set, short events) {
        if (set == nullptr)
            return;
        for (unsigned int i = 0; i < set->fd_count && i < FD_SETSIZE_WINSOCK; ++i) {
            const int descriptor = fd(set->fd_array[i]);
            bool merged = false;
            for (pollfd& entry : entries)
                if (entry.fd == descriptor) {
                    entry.events |= events;
                    merged = true;
                }
            if (!merged)
                entries.push_back(pollfd{descriptor, events, 0});
        }
    };
    add(readSet, POLLIN);
    add(writeSet, POLLOUT);
    add(exceptSet, POLLPRI);
    if (entries.empty()) {
        gLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    const int wait =
        timeout == nullptr ? -1 : static_cast<int>(timeout->tv_sec * 1000L + (timeout->tv_usec + 999L) / 1000L);
    int n = 0;
    do
        n = ::poll(entries.data(), entries.size(), wait);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return failErrno();
    int ready = 0;
    auto keep = [&](FD_SET* set, short mask) {
        if (set == nullptr)
            return;
        unsigned int kept = 0;
        for (unsigned int i = 0; i < set->fd_count && i < FD_SETSIZE_WINSOCK; ++i) {
            const int descriptor = fd(set->fd_array[i]);
            for (const pollfd& entry : entries)
                if (entry.fd == descriptor && (entry.revents & mask) != 0) {
                    set->fd_array[kept++] = set->fd_array[i];
                    ++ready;
                    break;
                }
        }
        set->fd_count = kept;
    };
    keep(readSet, POLLIN | POLLHUP | POLLERR);
    keep(writeSet, POLLOUT | POLLERR);
    keep(exceptSet, POLLPRI);
    return ready;
}

int ioctlsocket(SOCKET socket, LONG command, ULONG* argument)
{
    if (!started())
        return SOCKET_ERROR;
    if (static_cast<ULONG>(command) != kWinFionbio || argument == nullptr) {
        gLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    return setNonBlocking(fd(socket), *argument != 0) ? 0 : failErrno();
}

DWORD inet_addr(const char* text)
{
    in_addr address{};
    if (text == nullptr || ::inet_pton(AF_INET, text, &address) != 1)
        return 0xFFFFFFFFu;
    return address.s_addr;
}

HOSTENT* gethostbyname(const char* name)
{
    thread_local std::string kept;
    thread_local DWORD addresses[16] = {};
    thread_local char* list[17] = {};
    thread_local char* aliases[1] = {nullptr};
    thread_local HOSTENT entry{};
    if (!started())
        return nullptr;
    std::size_t n = 0;
    in_addr parsed{};
    char own[256] = {};
    if (name != nullptr && ::gethostname(own, sizeof own - 1) == 0 && std::strcmp(name, own) == 0) {
        for (const auto& one : Tovra::Platform::localInterfaces())
            if ((one.flags & kWinIffLoopback) == 0 && n < 16)
                addresses[n++] = one.address;
        if (n == 0)
            addresses[n++] = htonl(INADDR_LOOPBACK);
    } else if (name != nullptr && ::inet_pton(AF_INET, name, &parsed) == 1) {
        addresses[n++] = parsed.s_addr;
    } else {
        gLastError = WSAHOST_NOT_FOUND;
        return nullptr;
    }
    for (std::size_t i = 0; i <= 16; ++i)
        list[i] = i < n ? reinterpret_cast<char*>(&addresses[i]) : nullptr;
    kept = name;
    entry.h_name = kept.data();
    entry.h_aliases = aliases;
    entry.h_addrtype = AF_INET;
    entry.h_length = 4;
    entry.h_addr_list = list;
    return &entry;
}

int gethostname(char* name, int length)
{
    if (!started())
        return SOCKET_ERROR;
    if (name == nullptr || length <= 0) {
        gLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    return ::gethostname(name, static_cast<std::size_t>(length)) == 0 ? 0 : failErrno();
}

} // namespace Winsock
