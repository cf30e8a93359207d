// The calls through which the system uses RML, shaped like Windows Sockets
// 2: -1 (or INVALID_SOCKET) on failure with a Windows Sockets error number
// kept as the RML last error. One socket at a time, handle 0; a root's
// accepted leaves get client handles from -2 down.
#pragma once

#include "Platform/Sockets.h"
#include "tovra/src/rml/RmlLibraryState.h"
#include "tovra/src/rml/RmlSocket.h"

#include <cstdint>

namespace Tovra {

inline constexpr DWORD kRmlSioMulticastScope = 0x8800000Au;
inline constexpr DWORD RML_SIO_SERVER_ADDRESS = 0x9FFF0001u;
inline constexpr DWORD RML_SIO_THROTTLE = 0x9FFF0002u;
inline constexpr DWORD RML_SIO_UDM_TYPE = 0x9FFF0003u;
inline constexpr int kRmlSoLinger = 0x80;
inline constexpr int kRmlSoSndBuf = 0x1001;
inline constexpr int kRmlProtocol = 177;
inline constexpr DWORD kRmlWaitTimeout = 258;

struct RmlLinger {
    std::uint16_t onOff;
    std::uint16_t seconds;
};

int RMLInit();
int RMLCleanup();
SOCKET RMLSocket(int family, int type, int protocol, void* protocolInfo, unsigned int group, DWORD flags);
int RML_bind(SOCKET s, const SOCKADDR_IN* address, int length);
// The caller's join data rides in the join request.
SOCKET RMLJoinLeaf(SOCKET s, const SOCKADDR_IN* root, int length, const WSABUF* callerData);
int RML_listen(SOCKET s, int backlog);
SOCKET RMLAccept(SOCKET s, SOCKADDR_IN* address, int* length);
SOCKET RMLAccept(SOCKET s, SOCKADDR_IN* address, int* length, RmlAcceptCondition condition, DWORD_PTR conditionData);
int RMLSend(SOCKET s, const WSABUF* buffers, DWORD count, DWORD* sent);
int RML_recv(SOCKET s, char* buffer, int length, int flags, long limitMs);
int RML_shutdown(SOCKET s, int how);
int RML_closesocket(SOCKET s, long limitMs);
int RML_setsockopt(SOCKET s, int level, int option, const char* value, int length);
int RML_getsockopt(SOCKET s, int level, int option, char* value, int* length);
int RML_ioctlsocket(SOCKET s, long command, ULONG* argument);
int RMLIoctl(SOCKET s, DWORD code, const void* input, DWORD inputLength, void* output, DWORD outputLength,
             DWORD* returned);
int RML_getsockname(SOCKET s, SOCKADDR_IN* address, int* length);
int RMLEventSelect(SOCKET s, WSAEVENT event, long events);
int RMLEnumNetworkEvents(SOCKET s, WSAEVENT event, WSANETWORKEVENTS* events);
DWORD RMLWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD limitMs, BOOL alertable);
int RMLGetClientCount(SOCKET s);
int RMLGetLastError();
void RMLSetBlockingHook(RmlBlockingHook hook);

// The open socket's engine, or null (tests).
RmlSocket* rmlOpenSocket();

} // namespace Tovra
