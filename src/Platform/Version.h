// The Windows version record, answered from the machine's Windows profile.
#pragma once

#include "Platform/Types.h"

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156);

#define VER_PLATFORM_WIN32s 0u
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u
#define VER_NT_WORKSTATION 1u
#define VER_NT_DOMAIN_CONTROLLER 2u
#define VER_NT_SERVER 3u
#define VER_SUITE_ENTERPRISE 0x0002u
#define VER_SUITE_TERMINAL 0x0010u
#define VER_SUITE_DATACENTER 0x0080u
#define VER_SUITE_SINGLEUSERTS 0x0100u
#define VER_SUITE_BLADE 0x0400u
#define VER_SUITE_STORAGE_SERVER 0x2000u
#define VER_SUITE_COMPUTE_SERVER 0x4000u

// The size field must be that of the basic or the extended record, else
// ERROR_INSUFFICIENT_BUFFER (nothing is written). As on Windows, the extended
// record is refused the same way before NT 4.0 Service Pack 6 and on the
// Windows 9x and Win32s platforms. A machine description that
// cannot be read: ERROR_GEN_FAILURE. The service-pack text is cut at 127
// characters.
BOOL GetVersionExA(OSVERSIONINFOA* info);
BOOL GetVersionExW(OSVERSIONINFOW* info);
