// UEFI firmware variables of the machine description's "firmware" folder:
// one file per variable, "<name>-<guid in lower case>", holding a 4-byte
// attribute word and then the data (efivarfs' layout). A machine without
// the folder, and the host, keep none: every call fails with
// ERROR_INVALID_FUNCTION, as on a BIOS machine.
#pragma once

#include "Platform/Types.h"

// guid: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", either case. Returns the
// bytes copied; 0 on failure: ERROR_ENVVAR_NOT_FOUND for a missing
// variable, ERROR_INSUFFICIENT_BUFFER when it does not fit,
// ERROR_INVALID_PARAMETER for a name or GUID no file can carry. A variable
// without data reads as 0 bytes with the last error 0.
DWORD GetFirmwareEnvironmentVariableW(LPCWSTR name, LPCWSTR guid, void* buffer, DWORD size);
// Writes with the attributes non-volatile, boot-service and runtime access
// (7) through a temporary file renamed over the old one; size 0 deletes the
// variable (ERROR_ENVVAR_NOT_FOUND when there is none).
BOOL SetFirmwareEnvironmentVariableW(LPCWSTR name, LPCWSTR guid, const void* data, DWORD size);
