// Windows Sockets 2, the subset the peer link calls, over BSD sockets and
// poll. Calls whose names are also the C library's live in Winsock.
#pragma once

#include "Platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
#ifndef SOCK_DGRAM
#define SOCK_DGRAM 2
#endif
#ifndef IPPROTO_IP
#define IPPROTO_IP 0
#endif
#ifndef IPPROTO_UDP
#define IPPROTO_UDP 17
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
#ifndef SO_RCVBUF
#define SO_RCVBUF 0x1002
#endif
#ifndef SO_BROADCAST
#define SO_BROADCAST 0x0020
#endif
#ifndef SO_ERROR
#define SO_ERROR 0x1007
#endif
#ifndef TCP_NODELAY
#define TCP_NODELAY 0x0001
#endif
#ifndef FIONBIO
#define FIONBIO 0x8004667Eu
#endif
#ifndef IP_MULTICAST_IF
#define IP_MULTICAST_IF 9
#endif
#ifndef IP_MULTICAST_TTL
#define IP_MULTICAST_TTL 10
#endif
#ifndef IP_MULTICAST_LOOP
#define IP_MULTICAST_LOOP 11
#endif
#ifndef IP_ADD_MEMBERSHIP
#define IP_ADD_MEMBERSHIP 12
#endif
#ifndef IP_DROP_MEMBERSHIP
#define IP_DROP_MEMBERSHIP 13
#endif
#define SIO_GET_INTERFACE_LIST 0x4004747Fu
#define SIO_ROUTING_INTERFACE_QUERY 0xC8000014u
#define WSA_FLAG_OVERLAPPED 0x01
#define WSA_FLAG_MULTIPOINT_C_ROOT 0x02
#define WSA_FLAG_MULTIPOINT_C_LEAF 0x04
#define WSA_FLAG_MULTIPOINT_D_ROOT 0x08
#define WSA_FLAG_MULTIPOINT_D_LEAF 0x10
// Interface flags of SIO_GET_INTERFACE_LIST.
#ifndef IFF_UP
#define IFF_UP 0x01
#define IFF_BROADCAST 0x02
#define IFF_LOOPBACK 0x04
#define IFF_POINTTOPOINT 0x08
#define IFF_MULTICAST 0x10
#endif
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2
// recv: look at the data without taking it.
#ifndef MSG_PEEK
#define MSG_PEEK 0x2
#endif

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
#define WSAENOPROTOOPT 10042
#define WSAEOPNOTSUPP 10045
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
#define WSATRY_AGAIN 11002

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

// Addresses in network order.
struct IP_MREQ {
    DWORD imr_multiaddr;
    DWORD imr_interface;
};

struct TIMEVAL {
    LONG tv_sec;
    LONG tv_usec;
};

#define FD_SETSIZE_WINSOCK 64
struct FD_SET {
    unsigned int fd_count;
    SOCKET fd_array[FD_SETSIZE_WINSOCK];
};

// One entry of SIO_GET_INTERFACE_LIST: each address in a 24-byte slot.
union SOCKADDR_GEN {
    SOCKADDR_IN AddressIn;
    char padding[24];
};
struct INTERFACE_INFO {
    ULONG iiFlags;
    SOCKADDR_GEN iiAddress;
    SOCKADDR_GEN iiBroadcastAddress;
    SOCKADDR_GEN iiNetmask;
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

// 0 or the error: WSAVERNOTSUPPORTED below version 1.0. Counted: each
// start needs its WSACleanup.
int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
// The calling thread's last socket error; errno is mapped to it.
int WSAGetLastError();
void WSASetLastError(int error);

// A manual-reset event object, not signalled; WSASetEvent and
// WSAResetEvent set and clear it, waits return for it while it is set.
WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT event);
BOOL WSASetEvent(WSAEVENT event);
BOOL WSAResetEvent(WSAEVENT event);
// Ties the socket to the event for the network events of the mask and
// makes it non-blocking; a mask of 0 unties it (it stays non-blocking).
// FD_WRITE is recorded, as on Windows, when the socket is tied for it and
// again after a send that would block, and is reported once.
int WSAEventSelect(SOCKET socket, WSAEVENT event, LONG networkEvents);
// Waits until a socket tied to one of the events has one of its events;
// WSA_WAIT_EVENT_0 plus the index, WSA_WAIT_TIMEOUT, or WSA_WAIT_FAILED.
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeout, BOOL alertable);
// The socket's pending network events of those it is tied for; resets the
// event object when given.
int WSAEnumNetworkEvents(SOCKET socket, WSAEVENT event, WSANETWORKEVENTS* events);
// One gathered send (blocking unless the socket is not); overlapped I/O is
// not taken (WSAEINVAL).
int WSASend(SOCKET socket, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, void* overlapped, void* completion);

// A socket of the type; the multipoint flags only mark its role (a UDP
// socket either way), protocol information and groups are not taken.
SOCKET WSASocket(int family, int type, int protocol, void* protocolInfo, unsigned int group, DWORD flags);
// One gathered datagram to the address (null: the connected peer).
int WSASendTo(SOCKET socket, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, const SOCKADDR_IN* to,
              int toLength, void* overlapped, void* completion);
// One datagram scattered into the buffers, with its source when asked. A
// datagram larger than the buffers fails with WSAEMSGSIZE (its first bytes
// kept); an ICMP port-unreachable on a UDP socket fails with WSAECONNRESET.
int WSARecvFrom(SOCKET socket, WSABUF* buffers, DWORD count, DWORD* received, DWORD* flags, SOCKADDR_IN* from,
                int* fromLength, void* overlapped, void* completion);
// SIO_GET_INTERFACE_LIST: the IPv4 interfaces that are up, as
// INTERFACE_INFO entries (WSAEFAULT when they do not fit).
// SIO_ROUTING_INTERFACE_QUERY: the local address (SOCKADDR_IN) that routes
// to the SOCKADDR_IN given. Other codes: WSAEINVAL.
int WSAIoctl(SOCKET socket, DWORD code, void* input, DWORD inputLength, void* output, DWORD outputLength,
             DWORD* returned, void* overlapped, void* completion);

namespace Tovra::Platform {

// The machine's IPv4 interfaces that are up (getifaddrs), in the system's
// order: address, mask and flags (IFF_...); loopback included.
struct LocalInterface {
    DWORD address = 0; // network order
    DWORD mask = 0;
    ULONG flags = 0;
    std::string name;
};
std::vector<LocalInterface> localInterfaces();

} // namespace Tovra::Platform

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
// SOL_SOCKET: SO_SNDBUF, SO_RCVBUF, SO_BROADCAST, SO_REUSEADDR. IPPROTO_IP:
// IP_ADD_MEMBERSHIP, IP_DROP_MEMBERSHIP (IP_MREQ), IP_MULTICAST_IF (an
// address), IP_MULTICAST_TTL and IP_MULTICAST_LOOP (a byte or an int).
// IPPROTO_TCP: TCP_NODELAY.
int setsockopt(SOCKET socket, int level, int name, const char* value, int length);
// SO_SNDBUF and SO_RCVBUF: the size the socket holds (as Windows reports it,
// not the kernel's doubled figure); SO_ERROR: the socket's pending error as
// a Winsock code (0 for none), which it clears; SO_TYPE is not served.
int getsockopt(SOCKET socket, int level, int name, char* value, int* length);
int getsockname(SOCKET socket, SOCKADDR_IN* address, int* length);
int sendto(SOCKET socket, const char* buffer, int length, int flags, const SOCKADDR_IN* to, int toLength);
int recvfrom(SOCKET socket, char* buffer, int length, int flags, SOCKADDR_IN* from, int* fromLength);
// The sockets of the sets that are ready (each set kept to those), or
// SOCKET_ERROR; a null time-out waits without limit.
int select(int ignored, FD_SET* readSet, FD_SET* writeSet, FD_SET* exceptSet, const TIMEVAL* timeout);
// FIONBIO only: a non-zero value makes the socket non-blocking.
int ioctlsocket(SOCKET socket, LONG command, ULONG* argument);
// Dotted IPv4 addresses and the machine's own name (gethostname), which
// gives the addresses of its interfaces that are up and not loopback
// (127.0.0.1 when there are none); no other name is resolved
// (WSAHOST_NOT_FOUND).
// One entry per thread, overwritten by the next call.
HOSTENT* gethostbyname(const char* name);
int gethostname(char* name, int length);
// The dotted address in network order; INADDR_NONE (0xFFFFFFFF) when the
// text is none.
DWORD inet_addr(const char* text);

} // namespace Winsock
