// Thread identity and critical sections.
#pragma once

#include "Platform/Types.h"

// Recursive, as on Windows; the storage holds a pthread mutex.
struct CRITICAL_SECTION {
    alignas(16) unsigned char storage[64];
    LONG initialised;
};

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
void InitializeCriticalSection(CRITICAL_SECTION* section);
// The spin count has no effect here (the mutex blocks at once); TRUE.
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD spinCount);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void Sleep(DWORD milliseconds);
