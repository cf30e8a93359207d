#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/Sockets.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr int kWinSolSocket = 0xFFFF;
constexpr int kWinSoSndBuf = 0x1001;
constexpr ULONG kWinFionbio = 0x8004667Eu;

std::atomic<int> gStarted{0};
thread_local int gLastError = 0;

struct SocketEvent {
    SOCKET socket = INVALID_SOCKET;
    LONG mask = 0;
};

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

// The events of the mask that the socket has now.
LONG pendingEvents(SOCKET socket, LONG mask)
{
    const int descriptor = fd(socket);
    pollfd entry{descriptor, POLLIN, 0};
    if (descriptor < 0 || ::poll(&entry, 1, 0) <= 0)
        return 0;
    LONG found = 0;
    if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (listening(descriptor)) {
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

} // namespace

int WSAStartup(WORD version, WSADATA* data)
{
    if ((version & 0xFF) < 2)
        return WSAVERNOTSUPPORTED;
    if (data != nullptr) {
        std::memset(data, 0, sizeof *data);
        data->wVersion = 0x0202;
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
    delete static_cast<SocketEvent*>(event);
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
            if (event->socket != INVALID_SOCKET && pendingEvents(event->socket, event->mask) != 0)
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
    const auto* tied = static_cast<const SocketEvent*>(event);
    const LONG mask = tied != nullptr && tied->socket == socket ? tied->mask : 0;
    events->lNetworkEvents = pendingEvents(socket, mask);
    return 0;
}

int WSASend(SOCKET socket, WSABUF* buffers, DWORD count, DWORD* sent, DWORD, void* overlapped, void* completion)
{
    if (!started())
        return SOCKET_ERROR;
    if (overlapped != nullptr || completion != nullptr || (count > 0 && buffers == nullptr) || count > IOV_MAX) {
        gLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    iovec parts[IOV_MAX];
    for (DWORD i = 0; i < count; ++i)
        parts[i] = iovec{buffers[i].buf, buffers[i].len};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    const ssize_t n = ::sendmsg(fd(socket), &message, MSG_NOSIGNAL);
    if (n < 0)
        return failErrno();
    if (sent != nullptr)
        *sent = static_cast<DWORD>(n);
    return 0;
}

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
    if (level != kWinSolSocket || name != kWinSoSndBuf || value == nullptr || length < 4) {
        gLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    int size = 0;
    std::memcpy(&size, value, sizeof size);
    return ::setsockopt(fd(socket), SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0 ? 0 : failErrno();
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
    thread_local DWORD address = 0;
    thread_local char* list[2] = {nullptr, nullptr};
    thread_local char* aliases[1] = {nullptr};
    thread_local HOSTENT entry{};
    if (!started())
        return nullptr;
    in_addr parsed{};
    if (name == nullptr || ::inet_pton(AF_INET, name, &parsed) != 1) {
        gLastError = WSAHOST_NOT_FOUND;
        return nullptr;
    }
    kept = name;
    address = parsed.s_addr;
    list[0] = reinterpret_cast<char*>(&address);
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
