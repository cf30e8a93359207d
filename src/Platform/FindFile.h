// Directory searches: FindFirstFileW, FindNextFileW and FindClose.
//
// The last component of the pattern may hold the Windows wildcards "*" and
// "?", matched without regard to case ("*.*" matches every name); without
// wildcards the one entry of that name is found. "." and ".." are listed in
// every directory but the root of a drive. Entries are described by lstat:
// a symbolic link is found with FILE_ATTRIBUTE_REPARSE_POINT and its
// target's other attributes. There are no 8.3 alternate names.
#pragma once

#include "Platform/Types.h"

#include <string_view>

#define MAX_PATH 260

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};

// ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND when the
// directory does not exist, ERROR_ACCESS_DENIED when it cannot be read.
HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findData);
// ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileW(HANDLE findFile, WIN32_FIND_DATAW* findData);
BOOL FindClose(HANDLE findFile);

namespace Tovra::Platform {

// Windows wildcard matching of one name, case-insensitive.
bool matchesWildcard(std::u16string_view pattern, std::u16string_view name);

}
