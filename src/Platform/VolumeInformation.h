// What a volume of the machine says of itself: its label, serial number,
// file system name and flags, and its space.
//
// The file system comes from statfs of the volume's folder ("FAT", "NTFS",
// else the host's own name for it); a volume with a device adds its boot
// sector: FAT12 and FAT16 are "FAT", FAT32 "FAT32", and the label and
// serial number are the boot sector's (FAT, ext). Space comes from statvfs
// of the folder.
#pragma once

#include "Platform/Types.h"

#include <string>

#define FILE_CASE_SENSITIVE_SEARCH 0x00000001u
#define FILE_CASE_PRESERVED_NAMES 0x00000002u
#define FILE_UNICODE_ON_DISK 0x00000004u
#define FILE_PERSISTENT_ACLS 0x00000008u
#define FILE_READ_ONLY_VOLUME 0x00080000u

// rootPathName: "X:\" or "\\?\Volume{guid}\" (null: the current drive);
// without its trailing backslash ERROR_INVALID_NAME; no such volume
// ERROR_PATH_NOT_FOUND; a volume neither reachable by folder nor by a
// readable device ERROR_NOT_READY; a buffer that is too small
// ERROR_BAD_LENGTH.
BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeNameBuffer, DWORD volumeNameSize,
                           DWORD* volumeSerialNumber, DWORD* maximumComponentLength, DWORD* fileSystemFlags,
                           LPWSTR fileSystemNameBuffer, DWORD fileSystemNameSize);
// Any directory of a volume (null: the current one).
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes);
// 512-byte sectors, clusters of the host's fragment size; counts above
// 32 bits are cut to 0xFFFFFFFF.
BOOL GetDiskFreeSpaceW(LPCWSTR rootPathName, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* numberOfFreeClusters, DWORD* totalNumberOfClusters);

#define ERROR_BAD_LENGTH 24u

namespace Tovra::Platform {

// What a boot sector says: the file system name, label and serial number;
// false when it is none of FAT, NTFS and ext (the superblock at 1024).
struct BootSectorIdentity {
    std::string fileSystem;
    std::string label;
    DWORD serial = 0;
};
bool identifyBootSector(const BYTE* sectors, std::size_t size, BootSectorIdentity& identity);

}
