// The machine's volumes by name: FindFirstVolumeW / FindNextVolumeW /
// FindVolumeClose, and the drive letters of a volume.
#pragma once

#include "Platform/Error.h"
#include "Platform/Types.h"

// "\\?\Volume{guid}\" of each volume of the machine, in the order of its
// description. No volume (or none left): ERROR_NO_MORE_FILES; a buffer that
// is too small: ERROR_FILENAME_EXCED_RANGE (the search stays where it was).
HANDLE FindFirstVolumeW(LPWSTR volumeName, DWORD bufferLength);
BOOL FindNextVolumeW(HANDLE search, LPWSTR volumeName, DWORD bufferLength);
// ERROR_INVALID_HANDLE for a handle that is no volume search.
BOOL FindVolumeClose(HANDLE search);

// The volume's root paths ("X:\" for its drive letter) as a list of
// zero-terminated names ending in an empty one; a volume without a letter
// gives only the final terminator. *returnLength is the characters the list
// takes. A name without its trailing backslash: ERROR_INVALID_NAME; no such
// volume: ERROR_FILE_NOT_FOUND; a buffer that is too small: ERROR_MORE_DATA.
BOOL GetVolumePathNamesForVolumeNameW(LPCWSTR volumeName, LPWSTR volumePathNames, DWORD bufferLength,
                                      DWORD* returnLength);
