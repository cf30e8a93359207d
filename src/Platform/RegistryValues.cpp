#include "Platform/RegistryValues.h"

#include "Platform/Error.h"

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR, DWORD*, DWORD*, BYTE*, DWORD*)
{
    if (key == nullptr)
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}
