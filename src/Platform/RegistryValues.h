// Registry values. The stand-in's keys (Platform/Registry.h) hold these:
// "ProductType" of ProductOptions, "WinNT", "LanmanNT" or "ServerNT" by the
// machine's product type; of Services\Disk\Enum, one value a physical drive
// named by its number, "IDE\Disk" and its model with underscores for spaces
// (a block device's sysfs vendor and model, an image file's or a loop
// device's file name), for each drive whose model is known. Other values answer ERROR_FILE_NOT_FOUND, a key that
// is not open ERROR_INVALID_HANDLE; a buffer that is too small ERROR_MORE_DATA
// with the size needed (terminator included).
#pragma once

#include "Platform/Registry.h"

#include <string>

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_DWORD 4u

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
// The name of value index (ERROR_NO_MORE_ITEMS past the last, ERROR_MORE_DATA
// when it does not fit with its terminator), with its type and data as
// RegQueryValueExA gives them.
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);

namespace Tovra::Platform {
// The name of value index of an open key and its data length; false past the last.
bool registryValueAt(HKEY key, DWORD index, std::string& name, DWORD& length);
}
