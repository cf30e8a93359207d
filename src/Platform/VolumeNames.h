// Drive letters and volume names of the machine description: the drive list,
// drive types, the volume a path lies on and a volume's GUID name.
#pragma once

#include "Platform/Types.h"

#define DRIVE_UNKNOWN 0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u

// "C:\", "D:\", ... each with a terminator, then a final terminator. Returns
// the characters written without the final terminator, or, when the buffer is
// too small, the size needed with it (nothing written). No drives: 0.
DWORD GetLogicalDriveStringsA(DWORD bufferLength, LPSTR buffer);
DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer);

// "X:\" or "\\?\Volume{guid}\" (null: the current directory's drive, C:):
// DRIVE_NO_ROOT_DIR for a name that is no volume of the machine, DRIVE_RAMDISK
// for a volume whose folder lies on tmpfs or ramfs, DRIVE_FIXED otherwise.
UINT GetDriveTypeA(LPCSTR rootPathName);
UINT GetDriveTypeW(LPCWSTR rootPathName);

// The root of the volume a path lies on: "X:\" for a path on a drive letter
// of the machine, "\\?\Volume{guid}\" for one on a volume name. Another path:
// ERROR_FILE_NOT_FOUND; a buffer that is too small: ERROR_FILENAME_EXCED_RANGE.
BOOL GetVolumePathNameW(LPCWSTR fileName, LPWSTR volumePathName, DWORD bufferLength);
// "\\?\Volume{guid}\" of a volume root given with its trailing backslash
// ("C:\"); without it: ERROR_INVALID_NAME; no such volume:
// ERROR_FILE_NOT_FOUND; a buffer that is too small: ERROR_FILENAME_EXCED_RANGE.
BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR volumeMountPoint, LPWSTR volumeName, DWORD bufferLength);

// Whether partitions of a table newly set on a drive become volumes of the
// system. The machine's volumes are its own list, which no new table
// changes: false.
bool SystemMountsNewPartitions();
