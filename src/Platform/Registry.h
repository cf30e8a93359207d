// Registry keys of the machine. The stand-in's registry holds only what the
// machine description says: "SYSTEM\CurrentControlSet\Control\MiniNT" under
// HKEY_LOCAL_MACHINE exists on a Windows PE machine, and
// "SYSTEM\CurrentControlSet\Control\ProductOptions" on an NT machine (their
// parent keys always). Every other key is absent (ERROR_FILE_NOT_FOUND). The
// keys are read and listed; creating, changing and deleting anything answers
// ERROR_ACCESS_DENIED, loading or unloading a hive ERROR_NOT_SUPPORTED.
#pragma once

#include "Platform/Types.h"

using HKEY = struct HKEY__*;
using LSTATUS = LONG;
using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

#define KEY_QUERY_VALUE 0x0001u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_READ 0x00020019u

// Results are Windows error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER); the last error is not set.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegCloseKey(HKEY key);
// Counts and longest lengths of sub keys, values and value data; any output
// may be null. Class and security-descriptor lengths are 0.
LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR className, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                         DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                         DWORD* maxValueLength, DWORD* securityDescriptorLength, void* lastWriteTime);
// The name of sub key index; ERROR_NO_MORE_ITEMS past the last, ERROR_MORE_DATA
// when the name (with its terminator) does not fit.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD* reserved, LPSTR className,
                      DWORD* classLength, void* lastWriteTime);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM access,
                        const void* securityAttributes, HKEY* result, DWORD* disposition);
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
LSTATUS RegGetKeySecurity(HKEY key, DWORD information, void* descriptor, DWORD* length);
LSTATUS RegSetKeySecurity(HKEY key, DWORD information, void* descriptor);
LSTATUS RegLoadKeyA(HKEY key, LPCSTR subKey, LPCSTR file);
LSTATUS RegUnLoadKeyA(HKEY key, LPCSTR subKey);

#include <string>

namespace Tovra::Platform {
// "HKLM\PATH\OF\KEY" (upper case) of a root or open key; false for another.
bool registryKeyPath(HKEY key, std::string& path);
}
