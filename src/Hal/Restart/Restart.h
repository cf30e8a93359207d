// Restarting the computer at the end of a run.
#pragma once

#include "Platform/NtNamespace.h"

#include <memory>

namespace Tovra::Core {
class GenericError;
}

namespace Tovra::Hal {

// Initiates the restart; returns when it was initiated. A failing step
// throws XRuntimeGeneric with an ErrorWin32 or ErrorNtStatus payload.
void attemptReboot();

// The native call of the loaded "ntdll.dll"; STATUS_NOT_IMPLEMENTED when
// it has none.
NTSTATUS NtShutdownSystem(SHUTDOWN_ACTION action);

// NtShutdownSystem: action 1 restart, 2 power off, anything else shut down.
// An empty payload for status 0, else an ErrorNtStatus.
std::shared_ptr<Core::GenericError> shutdownSystem(int action);

} // namespace Tovra::Hal
