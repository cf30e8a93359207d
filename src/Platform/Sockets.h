// Windows Sockets 2, the subset the peer link calls, over BSD sockets and
// poll. Calls whose names are also the C library's live in Winsock.
#pragma once

#include "Platform/Types.h"

#include <cstddef>
#include <cstdint>

using SOCKET = std::uintptr_t;
using WSAEVENT = HANDLE;

inline constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
#define SOCKET_ERROR (-1)

// Same values on both systems.
#ifndef AF_INET
#define AF_INET 2
#endif
#ifndef SOCK_STREAM
#define SOCK_STREAM 1
#endif
#ifndef IPPROTO_TCP
#define IPPROTO_TCP 6
#endif
#ifndef INADDR_ANY
#define INADDR_ANY 0u
#endif
// Windows values.
#ifndef SOL_SOCKET
#define SOL_SOCKET 0xFFFF
#endif
#ifndef SO_SNDBUF
#define SO_SNDBUF 0x1001
#endif
#ifndef FIONBIO
#define FIONBIO 0x8004667Eu
#endif
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

#define FD_READ 0x01L
#define FD_WRITE 0x02L
#define FD_ACCEPT 0x08L
#define FD_CONNECT 0x10L
#define FD_CLOSE 0x20L
#define FD_MAX_EVENTS 10

#define WSA_WAIT_EVENT_0 0u
#define WSA_WAIT_TIMEOUT 0x102u
#define WSA_WAIT_FAILED 0xFFFFFFFFu
#define WSA_INFINITE 0xFFFFFFFFu
#define WSA_INVALID_EVENT nullptr

#define WSA_INVALID_HANDLE 6
#define WSA_INVALID_PARAMETER 87
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};

// Layout of the Windows structure; port and address in network order.
struct SOCKADDR_IN {
    SHORT sin_family;
    USHORT sin_port;
    DWORD sin_addr;
    char sin_zero[8];
};

struct WSABUF {
    ULONG len;
    char* buf;
};

struct WSANETWORKEVENTS {
    LONG lNetworkEvents;
    int iErrorCode[FD_MAX_EVENTS];
};

struct HOSTENT {
    char* h_name;
    char** h_aliases;
    SHORT h_addrtype;
    SHORT h_length;
    char** h_addr_list;
};

// 0 or the error: WSAVERNOTSUPPORTED below version 2.0. Counted: each
// start needs its WSACleanup.
int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
// The calling thread's last socket error; errno is mapped to it.
int WSAGetLastError();
void WSASetLastError(int error);

WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT event);
// Ties the socket to the event for the network events of the mask and
// makes it non-blocking; a mask of 0 unties it (it stays non-blocking).
int WSAEventSelect(SOCKET socket, WSAEVENT event, LONG networkEvents);
// Waits until a socket tied to one of the events has one of its events;
// WSA_WAIT_EVENT_0 plus the index, WSA_WAIT_TIMEOUT, or WSA_WAIT_FAILED.
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeout, BOOL alertable);
// The socket's pending network events of those it is tied for.
int WSAEnumNetworkEvents(SOCKET socket, WSAEVENT event, WSANETWORKEVENTS* events);
// One gathered send (blocking unless the socket is not); overlapped I/O is
// not taken (WSAEINVAL).
int WSASend(SOCKET socket, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, void* overlapped,
            void* completion);

namespace Winsock {

SOCKET socket(int family, int type, int protocol);
int bind(SOCKET socket, const SOCKADDR_IN* address, int length);
int listen(SOCKET socket, int backlog);
// The peer's address when address is given.
SOCKET accept(SOCKET socket, SOCKADDR_IN* address, int* length);
int connect(SOCKET socket, const SOCKADDR_IN* address, int length);
int shutdown(SOCKET socket, int how);
int closesocket(SOCKET socket);
int recv(SOCKET socket, char* buffer, int length, int flags);
int setsockopt(SOCKET socket, int level, int name, const char* value, int length);
// FIONBIO only: a non-zero value makes the socket non-blocking.
int ioctlsocket(SOCKET socket, LONG command, ULONG* argument);
// Dotted IPv4 addresses only: no names are resolved (WSAHOST_NOT_FOUND).
// One entry per thread, overwritten by the next call.
HOSTENT* gethostbyname(const char* name);
int gethostname(char* name, int length);
// The dotted address in network order; INADDR_NONE (0xFFFFFFFF) when the
// text is none.
DWORD inet_addr(const char* text);

} // namespace Winsock
