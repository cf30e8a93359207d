// The process heap (GetProcessHeap, HeapAlloc, HeapFree) over the C library's
// allocator, and the machine's memory status (GlobalMemoryStatusEx) from
// /proc/meminfo.
#pragma once

#include "Platform/Types.h"

#include <functional>
#include <string>

#define HEAP_NO_SERIALIZE 0x00000001u
#define HEAP_GENERATE_EXCEPTIONS 0x00000004u
#define HEAP_ZERO_MEMORY 0x00000008u

// The one heap of the process; there are no private heaps.
HANDLE GetProcessHeap();
// Null (with ERROR_NOT_ENOUGH_MEMORY) when the allocator refuses; any other
// heap handle: null with ERROR_INVALID_HANDLE.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// A null block is accepted.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// The size asked for when the block was allocated; (SIZE_T)-1 on failure.
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

struct MEMORYSTATUSEX {
    DWORD dwLength;              // sizeof(MEMORYSTATUSEX), set by the caller
    DWORD dwMemoryLoad;          // percent of physical memory in use
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
    ULONGLONG ullTotalPageFile;  // physical memory and swap
    ULONGLONG ullAvailPageFile;
    ULONGLONG ullTotalVirtual;   // the user address space
    ULONGLONG ullAvailVirtual;
    ULONGLONG ullAvailExtendedVirtual;   // always 0
};

// Physical memory from MemTotal and MemAvailable (MemFree, Buffers and Cached
// on kernels without it), swap from SwapTotal and SwapFree. A wrong dwLength:
// ERROR_INVALID_PARAMETER; an unreadable file: ERROR_NOT_SUPPORTED.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

namespace Tovra::Platform {

// Blocks larger than 2 MiB and a header (the 4 MiB transfer buffers, the
// batches of small files) come from the system and go back to it when
// freed, smaller ones from the heap. Without it the allocator's threshold
// rises to the largest block freed, and freed transfer buffers stay in the
// heaps of their threads, resident, between the blocks still in use (the
// copies keep the buffers they use again). Called once at the start of the
// program.
void keepLargeBlocksOutOfTheHeap();

// The file GlobalMemoryStatusEx reads (tests; empty: /proc/meminfo again).
void setMeminfoPath(const std::string& path);

// Asked before every HeapAlloc (tests): false refuses the request as an
// exhausted heap would. An empty function takes the hook away.
using HeapAllocationHook = std::function<bool(SIZE_T bytes)>;
void setHeapAllocationHook(HeapAllocationHook hook);

}
