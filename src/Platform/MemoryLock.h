// Resident memory: the working-set limits, page locking, the address-space
// walk (VirtualQuery) and the system's memory layout (GetSystemInfo).
//
// The working-set minimum is the process's soft RLIMIT_MEMLOCK (the amount
// mlock may hold) and the maximum its hard limit. Raising the minimum above
// the hard limit is refused (ERROR_PRIVILEGE_NOT_HELD); the hard limit is
// never changed.
#pragma once

#include "Platform/Error.h"
#include "Platform/Types.h"
#include "Platform/VirtualMemory.h"

#define MEM_FREE 0x00010000u
#define MEM_PRIVATE 0x00020000u
#define MEM_MAPPED 0x00040000u
#define MEM_IMAGE 0x01000000u

#define PAGE_EXECUTE 0x10u
#define PAGE_EXECUTE_READ 0x20u


struct MEMORY_BASIC_INFORMATION {
    LPVOID BaseAddress;
    LPVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

// Page size, the user address range 0x10000 to the top of the user space,
// processor count, allocation granularity 64 KiB.
void GetSystemInfo(SYSTEM_INFO* info);

// Only the current process; another handle: ERROR_INVALID_HANDLE.
BOOL GetProcessWorkingSetSize(HANDLE process, SIZE_T* minimum, SIZE_T* maximum);
// minimum above maximum: ERROR_INVALID_PARAMETER.
BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum);

// mlock / munlock of the pages the range touches. A range beyond what the
// working set may hold: ERROR_WORKING_SET_QUOTA; unmapped pages:
// ERROR_NOACCESS; size 0: ERROR_INVALID_PARAMETER.
BOOL VirtualLock(LPVOID address, SIZE_T size);
BOOL VirtualUnlock(LPVOID address, SIZE_T size);

// The region that holds the address, from /proc/self/maps: file mappings of
// an executable image (a mapped file of which one part is executable) are
// MEM_IMAGE, other file mappings MEM_MAPPED, anonymous ones MEM_PRIVATE;
// gaps are MEM_FREE up to the next mapping. Returns the size of the record,
// or 0 with ERROR_INVALID_PARAMETER for an address at or above the top of the
// user space.
SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length);
