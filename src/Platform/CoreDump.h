// Process dumps: "MiniDumpWriteDump" of the stand-in's "dbghelp.dll" writes
// an ELF core file of the current process (gdb, readelf and eu-stack read
// it). The dumping thread's registers come from the exception's context
// (the fault's full register set when the context holds the signal's);
// other threads are not stopped and their registers are not recorded. Full
// memory holds every readable mapping (but the kernel's [vvar] and
// [vsyscall] and device mappings); a normal dump holds the dumping thread's
// stack, and names every mapping without its contents.
#pragma once

#include "Platform/Handle.h"
#include "Platform/StructuredException.h"
#include "Platform/Types.h"

namespace Tovra::Platform {

constexpr DWORD kMiniDumpNormal = 0;
constexpr DWORD kMiniDumpWithFullMemory = 2;

struct MinidumpExceptionInformation {
    DWORD ThreadId;
    EXCEPTION_POINTERS* ExceptionPointers;
    BOOL ClientPointers;
};

// The export: only the current process can be dumped (another id:
// ERROR_NOT_SUPPORTED); a handle that is no host file: ERROR_INVALID_HANDLE.
// User streams and the callback are not served (ignored).
BOOL miniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, DWORD type,
                       const MinidumpExceptionInformation* exception, const void* userStreams,
                       const void* callback);

// Writes the core of the current process to the descriptor, from its current
// position. pointers may be null (the calling thread's own state then);
// threadId names the faulting thread (0: the calling one). False when a
// write failed; one dump at a time (a second caller gets false). Uses no
// heap: it may run in a fault handler.
bool writeCoreDump(int descriptor, bool fullMemory, const EXCEPTION_POINTERS* pointers, DWORD threadId = 0);

} // namespace Tovra::Platform
