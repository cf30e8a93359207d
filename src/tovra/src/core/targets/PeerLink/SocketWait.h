// The waits of the peer link's sockets: a second at a time, with the
// blocking hook between the passes, so that a Control-C or SIGTERM ends
// any of them with the user's abort.
#pragma once

#include "Platform/Sockets.h"

namespace Tovra {

enum class SocketReady { readable, writable };

// One pass of the blocking hook: the interface's next message; raises the
// user's abort when an interrupt waits, or once the user stopped the run.
void blockingHookOrAbort();

// True when the peer closed its end of a connected, non-blocking socket or
// the socket failed: a look at the next byte without taking it.
bool peerClosed(SOCKET socket);

// True once the socket is ready (a closed or failed socket counts as ready,
// so that the call that follows reports it; for writing, also a peer that
// closed its end), false when timeoutMs passed first (-1: no limit, 0: a look
// without waiting).
bool waitForSocket(SOCKET socket, SocketReady ready, long timeoutMs = -1);

} // namespace Tovra
