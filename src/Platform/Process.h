// The process: its token and privileges, its error mode and the path of its
// executable.
//
// The account holds every privilege (tests can take one away with
// setPrivilegeHeld); adjusting privileges changes only the stand-in's record
// of the token, never the host.
#pragma once

#include "Platform/Handle.h"
#include "Platform/Types.h"

#include <string>

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};

static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

#define TOKEN_ASSIGN_PRIMARY 0x0001u
#define TOKEN_DUPLICATE 0x0002u
#define TOKEN_IMPERSONATE 0x0004u
#define TOKEN_QUERY 0x0008u
#define TOKEN_ADJUST_PRIVILEGES 0x0020u
#define TOKEN_ADJUST_DEFAULT 0x0080u

#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x00000001u
#define SE_PRIVILEGE_ENABLED 0x00000002u
#define SE_PRIVILEGE_REMOVED 0x00000004u

#define SEM_FAILCRITICALERRORS 0x0001u
#define SEM_NOGPFAULTERRORBOX 0x0002u
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004u
#define SEM_NOOPENFILEERRORBOX 0x8000u

// Only the current process (GetCurrentProcess()); other handles:
// ERROR_INVALID_HANDLE.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
// The well-known privilege names, without case; an unknown name:
// ERROR_NO_SUCH_PRIVILEGE. Only the local system (null or empty name).
BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid);
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, LUID* luid);
// As on Windows: the token needs TOKEN_ADJUST_PRIVILEGES (else
// ERROR_ACCESS_DENIED); the previous state lists the privileges whose state
// changed (ERROR_INSUFFICIENT_BUFFER when it has no room; *returnLength
// then gives the size needed). Success sets the last error to 0, or to
// ERROR_NOT_ALL_ASSIGNED when the account lacks one of the privileges.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState, DWORD bufferLength,
                           TOKEN_PRIVILEGES* previousState, DWORD* returnLength);

// Process-wide; gives the mode in force before.
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();

// The executable's path (/proc/self/exe) for a null module (or the
// executable's own handle); another module: ERROR_MOD_NOT_FOUND. A buffer
// that is too small receives the path cut to size - 1 characters and a
// terminator; the result is then size with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

namespace Tovra::Platform {

// Whether the account holds the privilege (all are held at first).
void setPrivilegeHeld(const std::string& name, bool held);
// Whether the privilege is enabled in the process token.
bool isPrivilegeEnabled(const std::string& name);
// Replaces the executable's path that GetModuleFileName reports (tests);
// empty restores the real one.
void setExecutablePath(const std::string& path);

}
