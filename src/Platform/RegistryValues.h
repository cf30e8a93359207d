// Registry values. The stand-in's keys (Platform/Registry.h) hold no values:
// a query answers ERROR_FILE_NOT_FOUND, a null key ERROR_INVALID_HANDLE.
#pragma once

#include "Platform/Registry.h"

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_DWORD 4u

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
