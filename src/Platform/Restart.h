// Ending the Windows session: ExitWindowsEx, the console detach and the
// signature of InitiateSystemShutdownExA (an "advapi32.dll" export, reached
// through GetProcAddress; the stand-in's library table has no such module).
//
// The host is never restarted or shut down: without a test double
// ExitWindowsEx fails with ERROR_NOT_SUPPORTED.
#pragma once

#include "Platform/Types.h"

#include <functional>

#define EWX_LOGOFF 0x00000000u
#define EWX_SHUTDOWN 0x00000001u
#define EWX_REBOOT 0x00000002u
#define EWX_FORCE 0x00000004u
#define EWX_POWEROFF 0x00000008u

#define SHTDN_REASON_FLAG_PLANNED 0x80000000u

using PFN_InitiateSystemShutdownExA = BOOL (*)(LPSTR machineName, LPSTR message, DWORD timeout,
                                               BOOL forceAppsClosed, BOOL rebootAfterShutdown, DWORD reason);

BOOL ExitWindowsEx(UINT flags, DWORD reason);
// Detaches the process from its console. The stand-in only records it (the
// standard streams stay open); a second call fails with ERROR_INVALID_PARAMETER.
BOOL FreeConsole();

namespace Tovra::Platform {

// Test double of ExitWindowsEx (empty: none); it sets the last error itself.
using ExitWindowsDouble = std::function<BOOL(UINT flags, DWORD reason)>;
void setExitWindowsDouble(ExitWindowsDouble function);
// Whether FreeConsole was called, and attaching again (tests).
bool isConsoleDetached();
void reattachConsole();

}
