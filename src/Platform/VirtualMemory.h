// Page memory: VirtualAlloc and VirtualFree over mmap.
#pragma once

#include "Platform/Types.h"

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_EXECUTE_READWRITE 0x40u

// A new zero-filled block of whole pages (the stand-in places it: an address
// given gives ERROR_INVALID_ADDRESS). Size 0, no MEM_COMMIT/MEM_RESERVE or an
// unknown protection: ERROR_INVALID_PARAMETER. Out of memory:
// ERROR_NOT_ENOUGH_MEMORY. Null on failure.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// MEM_RELEASE takes size 0 and the block's base (else ERROR_INVALID_PARAMETER
// or ERROR_INVALID_ADDRESS); MEM_DECOMMIT discards the pages' contents.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
