// Files and directories by path: full path names, the current directory,
// attributes, creation, removal, renaming, hard links, file information by
// handle, file times and executable images.
//
// Paths are drive paths of the machine description (Platform/Machine.h).
// Read-only comes from the file's mode; hidden, system and archive are kept
// in the extended attribute "user.tovra.attributes". Creation times cannot
// be set (ERROR_NOT_SUPPORTED). A colon after the drive names an alternate
// data stream, which host files lack: ERROR_INVALID_NAME. File security and
// backup streams are absent (ERROR_NOT_SUPPORTED).
#pragma once

#include "Platform/File.h"
#include "Platform/Handle.h"
#include "Platform/Types.h"

#include <string>
#include <string_view>

#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define FILE_ATTRIBUTE_ENCRYPTED 0x00004000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_READ_ATTRIBUTES 0x00000080u
#define FILE_WRITE_ATTRIBUTES 0x00000100u

#define SCS_32BIT_BINARY 0u
#define SCS_DOS_BINARY 1u
#define SCS_64BIT_BINARY 6u

#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_BAD_NETPATH 53u

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};

// Makes the path full and plain: "." and ".." resolved, slashes turned into
// backslashes. "X:" alone or drive-relative takes the current directory when X
// is its drive, else X's root; "\x" is on the current drive; "\\?\" paths are
// given back unchanged. Answers the length without the terminator, or the
// size needed with it when the buffer is too small; 0 on failure.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
// The process's working directory as a drive path: the lettered volume
// whose folder holds it (the longest), else the root of C:.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);

// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND
// for a path that does not exist. FILE_ATTRIBUTE_NORMAL when no other bit is
// set; a symbolic link adds FILE_ATTRIBUTE_REPARSE_POINT to its target's.
DWORD GetFileAttributesW(LPCWSTR fileName);
enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

// The attributes, times and size of a drive path (narrow text, UTF-8);
// failures as GetFileAttributesW, ERROR_INVALID_PARAMETER for another level.
BOOL GetFileAttributesExA(LPCSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information);
// Read-only, hidden, system and archive; the other bits are ignored.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);

// With a security descriptor (any: the stand-in grants the owner alone) the
// folder is private to its owner (0700); without, the umask decides.
BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES* security);
// ERROR_DIR_NOT_EMPTY for a directory that holds entries.
BOOL RemoveDirectoryW(LPCWSTR pathName);
// ERROR_ACCESS_DENIED for a directory or a read-only file.
BOOL DeleteFileW(LPCWSTR fileName);
// Never replaces: ERROR_ALREADY_EXISTS when the new name exists.
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
// ERROR_ALREADY_EXISTS when the name exists, ERROR_NOT_SAME_DEVICE across
// volumes, ERROR_ACCESS_DENIED for a directory.
BOOL CreateHardLinkW(LPCWSTR fileName, LPCWSTR existingFileName, SECURITY_ATTRIBUTES* security);

// Files opened through CreateFileW: the index is the inode number, the
// serial number the device's; the creation time is the change time.
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
// A creation time cannot be set: ERROR_NOT_SUPPORTED, nothing changed.
BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime);

// Windows executable images ("MZ", with a "PE" header for 32 and 64 bits);
// anything else ERROR_BAD_EXE_FORMAT.
BOOL GetBinaryTypeW(LPCWSTR applicationName, DWORD* binaryType);

// Absent: FALSE with ERROR_NOT_SUPPORTED, needed set to 0.
BOOL GetFileSecurityW(LPCWSTR fileName, DWORD requestedInformation, void* descriptor, DWORD length,
                      DWORD* lengthNeeded);
BOOL SetFileSecurityW(LPCWSTR fileName, DWORD securityInformation, void* descriptor);
// Absent: FALSE with ERROR_NOT_SUPPORTED.
BOOL BackupRead(HANDLE file, BYTE* buffer, DWORD bytesToRead, DWORD* bytesRead, BOOL abort, BOOL processSecurity,
                LPVOID* context);
BOOL BackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, DWORD* lowBytesSeeked,
                DWORD* highBytesSeeked, LPVOID* context);

namespace Tovra::Platform {

// True when a colon follows the drive (or "\\?\" and the drive).
bool namesAlternateStream(std::string_view name);
// The host path of a drive path; 0, else the Windows error of a path that
// cannot be (ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH, ERROR_INVALID_NAME).
DWORD hostPathOf(LPCWSTR name, std::string& hostPath);
// Between host times and FILETIME (100 ns units since 1601).
FILETIME fileTimeFromUnix(std::int64_t seconds, long nanoseconds);
void unixFromFileTime(const FILETIME& time, std::int64_t& seconds, long& nanoseconds);
std::string utf8FromWide(std::u16string_view text);
std::u16string wideFromUtf8(std::string_view text);
// The attribute word of a host path (see GetFileAttributesW), or
// INVALID_FILE_ATTRIBUTES with errno set.
DWORD hostFileAttributes(const std::string& hostPath);

}
