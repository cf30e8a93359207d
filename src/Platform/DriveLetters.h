// Drive-letter assignment and removal: SetVolumeMountPointW,
// DeleteVolumeMountPointW and DefineDosDeviceW. The letters live in this
// process's machine (and so its NT namespace); nothing reaches the host.
#pragma once

#include "Platform/Types.h"

#define DDD_RAW_TARGET_PATH 0x00000001u
#define DDD_REMOVE_DEFINITION 0x00000002u
#define DDD_EXACT_MATCH_ON_REMOVE 0x00000004u

// mountPoint "X:\" (with its backslash), volumeName "\\?\Volume{guid}\".
// A name without its trailing backslash: ERROR_INVALID_NAME; no such
// volume: ERROR_FILE_NOT_FOUND; a letter another volume has:
// ERROR_DIR_NOT_EMPTY. A volume without a folder of its own, a volume that
// has a letter already and a folder mount point: ERROR_NOT_SUPPORTED.
BOOL SetVolumeMountPointW(LPCWSTR volumeMountPoint, LPCWSTR volumeName);
// "X:\": the volume loses its letter; no volume there: ERROR_FILE_NOT_FOUND.
BOOL DeleteVolumeMountPointW(LPCWSTR volumeMountPoint);
// DOS device definitions cannot be made here: ERROR_NOT_SUPPORTED.
BOOL DefineDosDeviceW(DWORD flags, LPCWSTR deviceName, LPCWSTR targetPath);
