#include "tovra/src/core/targets/PeerLink/SocketWait.h"

#include "Platform/Time.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/rml/RmlLibraryState.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr long kPassMs = 1000;

} // namespace

void blockingHookOrAbort()
{
    if (!rmlCallBlockingHook())
        userInterrupt();
    // Once the user stopped the run, its clean-up waits no longer for a
    // peer that does not answer.
    if (userAborted())
        raiseUserAbort(static_cast<int>(ERROR_USER_ABORT));
}

bool peerClosed(SOCKET socket)
{
    char byte = 0;
    const int n = Winsock::recv(socket, &byte, 1, MSG_PEEK);
    return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

bool waitForSocket(SOCKET socket, SocketReady ready, long timeoutMs)
{
    // An interrupt that came while the link still moved ends the next wait.
    if (timeoutMs != 0 && interruptPending())
        userInterrupt();
    const DWORD start = GetTickCount();
    // A wait for room to send also sees the peer's close, which opens no room;
    // data waiting to be read leaves it to the room alone.
    bool watchClose = ready == SocketReady::writable;
    for (;;) {
        long pass = kPassMs;
        if (timeoutMs >= 0)
            pass = std::min(pass, std::max(0L, timeoutMs - static_cast<long>(GetTickCount() - start)));
        FD_SET set{1, {socket}};
        FD_SET closing{1, {socket}};
        const TIMEVAL time{static_cast<LONG>(pass / 1000), static_cast<LONG>((pass % 1000) * 1000)};
        FD_SET* readSet = ready == SocketReady::readable ? &set : watchClose ? &closing : nullptr;
        const int found =
            Winsock::select(0, readSet, ready == SocketReady::writable ? &set : nullptr, nullptr, &time);
        if (found > 0 && watchClose && set.fd_count == 0) {
            if (peerClosed(socket))
                return true;
            watchClose = false;
            continue;
        }
        // A failed select is left to the call that follows to report.
        if (found != 0)
            return true;
        if (timeoutMs >= 0 && static_cast<long>(GetTickCount() - start) >= timeoutMs)
            return false;
        blockingHookOrAbort();
    }
}

} // namespace Tovra
