// Files and devices: CreateFile, transfers (synchronous or overlapped at a
// position), sizes and file pointers, and the disk device controls.
//
// Names are resolved through the machine description (Platform/Machine.h):
// drive-letter paths, "\\.\PhysicalDriveN", "\\.\X:" and volume names. Disk
// devices are block devices or disk image files. Overlapped transfers of
// handles opened with FILE_FLAG_NO_BUFFERING as well (disks and files) run on
// the stand-in's device threads, several at once: they answer
// ERROR_IO_PENDING and set the event when done; the caller's buffer and
// OVERLAPPED are in use until then. Transfers that share a byte on one handle
// (unless both read) run in the order they were asked for. Other overlapped
// transfers finish at once (the event is set, the OVERLAPPED holds the
// result); tests can hold them pending (holdOverlappedIo). Closing a handle
// ends its requests not started with ERROR_OPERATION_ABORTED and waits for
// those running. Share modes of files are advisory locks
// among the stand-in's own handles: a conflict is ERROR_SHARING_VIOLATION.
#pragma once

#include "Platform/Handle.h"
#include "Platform/Types.h"

#include <cstddef>
#include <string>

// The stand-in keeps the Windows error code of a finished request in
// Internal (0 for success) and STATUS_PENDING while it runs.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

#define STATUS_PENDING 0x00000103u
#define HasOverlappedIoCompleted(o) ((o)->Internal != STATUS_PENDING)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

#define IOCTL_DISK_GET_DRIVE_GEOMETRY 0x00070000u
#define IOCTL_DISK_IS_WRITABLE 0x00070024u
#define IOCTL_DISK_GET_DRIVE_GEOMETRY_EX 0x000700A0u
#define IOCTL_DISK_GET_LENGTH_INFO 0x0007405Cu

// Answered by every device: the drive's type and number (see DeviceIoControl).
#define IOCTL_STORAGE_GET_DEVICE_NUMBER 0x002D1080u

#define FILE_DEVICE_CD_ROM 0x00000002u
#define FILE_DEVICE_CD_ROM_FILE_SYSTEM 0x00000003u
#define FILE_DEVICE_DISK 0x00000007u
#define FILE_DEVICE_TAPE 0x0000001Fu

struct STORAGE_DEVICE_NUMBER {
    DWORD DeviceType;
    DWORD DeviceNumber;
    DWORD PartitionNumber;       // 0xFFFFFFFF for a device without partitions
};

enum MEDIA_TYPE : int {
    Unknown = 0,
    RemovableMedia = 11,
    FixedMedia = 12,
};

struct DISK_GEOMETRY {
    LARGE_INTEGER Cylinders;
    MEDIA_TYPE MediaType;
    DWORD TracksPerCylinder;
    DWORD SectorsPerTrack;
    DWORD BytesPerSector;
};

struct DISK_GEOMETRY_EX {
    DISK_GEOMETRY Geometry;
    LARGE_INTEGER DiskSize;
    BYTE Data[1];
};

struct GET_LENGTH_INFORMATION {
    LARGE_INTEGER Length;
};

// FILE_FLAG_NO_BUFFERING on a disk (physical, floppy or volume device): O_DIRECT
// where the file system takes it, and in every case Windows' rule: offset,
// length and buffer address multiples of the sector size, else
// ERROR_INVALID_PARAMETER. A disk image never grows: a write past its end
// fails with ERROR_SECTOR_NOT_FOUND. Image drives have 512-byte sectors
// unless the machine description says otherwise.
//
// Files: the dispositions as on Windows (CREATE_ALWAYS and OPEN_ALWAYS over an
// existing file succeed with ERROR_ALREADY_EXISTS). A directory is opened
// only with FILE_FLAG_BACKUP_SEMANTICS (for queries), else
// ERROR_ACCESS_DENIED. Devices take OPEN_EXISTING or OPEN_ALWAYS
// only. Access 0 opens for queries: transfers fail with ERROR_ACCESS_DENIED.
// Names the machine does not have: ERROR_FILE_NOT_FOUND (devices) or
// ERROR_PATH_NOT_FOUND (drive paths on a letter without a directory).
HANDLE CreateFileW(LPCWSTR name, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR name, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// A handle opened with FILE_FLAG_OVERLAPPED needs an OVERLAPPED (else
// ERROR_INVALID_PARAMETER) and transfers at its offset; other handles move
// their file pointer. Reading at or past the end: synchronous handles succeed
// with 0 bytes, overlapped ones fail with ERROR_HANDLE_EOF (also in the
// OVERLAPPED). A queued or held request fails with ERROR_IO_PENDING; what
// Windows refuses before a transfer (an unbuffered disk transfer off the
// sector) fails at once.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD* transferred, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, DWORD* transferred, OVERLAPPED* overlapped);
// ERROR_IO_INCOMPLETE while the request runs and wait is FALSE; with wait it
// blocks until the request has finished. Then the count and the request's
// own result.
BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
// Requests of the calling thread on the handle: those queued and not started
// finish with ERROR_OPERATION_ABORTED, those running are waited for; each
// held one is asked to stop and still finishes (with
// ERROR_OPERATION_ABORTED) when the held requests run.
BOOL CancelIo(HANDLE file);

DWORD GetFileSize(HANDLE file, DWORD* high);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method);
// Cuts or extends the file at its file pointer (files only).
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);

// Disk devices (physical drives and volumes): geometry, length and
// IOCTL_DISK_IS_WRITABLE (ERROR_WRITE_PROTECT for a read-only medium or image
// file). Files answer ERROR_INVALID_FUNCTION, as does any other control.
// IOCTL_STORAGE_GET_DEVICE_NUMBER: \\.\PhysicalDriveN is {FILE_DEVICE_DISK,
// N, 0}, \\.\CdRomN {FILE_DEVICE_CD_ROM, N, -1}, \\.\TapeN {FILE_DEVICE_TAPE,
// N, -1}; a drive that is the device of a lower-numbered drive (the same
// file by another path or link, a loop device and its backing file) answers
// as that drive, one that is a partition of another drive's device as
// {FILE_DEVICE_DISK, disk, partition} (Platform/DeviceIdentity.h). A volume
// whose device is a drive of the machine, or a partition of one, answers
// likewise; other volumes ERROR_INVALID_FUNCTION.
// Output buffers that are too small: ERROR_INSUFFICIENT_BUFFER. Finishes at
// once, also with an OVERLAPPED. The further disk controls are those of
// Platform/DiskIo.h.
BOOL DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, DWORD* returned, OVERLAPPED* overlapped);

#define LOCKFILE_FAIL_IMMEDIATELY 0x00000001u
#define LOCKFILE_EXCLUSIVE_LOCK 0x00000002u

// Locks of a physical or floppy drive's handle, held against every other
// process (Platform/DeviceLock.h): a shared lock keeps their writers out, an
// exclusive one their readers and writers, and, on a block device, any
// mount of its partitions. A lock covers the whole disk, whatever the
// range. Only LOCKFILE_FAIL_IMMEDIATELY is served (else
// ERROR_NOT_SUPPORTED); a lock held elsewhere is ERROR_LOCK_VIOLATION, as is
// an exclusive lock over a shared one of the same handle. UnlockFileEx
// releases the handle's exclusive lock first (ERROR_NOT_LOCKED when it holds
// none); closing the handle releases them all. Other handles answer
// ERROR_INVALID_FUNCTION. Both finish at once, also with an OVERLAPPED.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, OVERLAPPED* overlapped);
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, OVERLAPPED* overlapped);

#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

// The process's standard input, output or error: a handle that moves bytes as
// a pipe does (no file pointer), the same one on every call; null when the
// process has none; INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER for
// another designator.
HANDLE GetStdHandle(DWORD which);

namespace Tovra::Platform {

// The host descriptor (and path) behind a file or device handle; -1 for
// another handle.
int hostFileDescriptor(HANDLE handle, std::string* hostPath = nullptr);

// Test double of a slow device: while held, overlapped reads and writes are
// queued (ERROR_IO_PENDING) instead of running.
void holdOverlappedIo(bool hold);
// Test double of a busy device: while paused, the device threads start no
// queued request (they stay pending); they start when the pause ends.
void pauseDeviceThreads(bool pause);
// Runs the held requests in order (cancelled ones finish with
// ERROR_OPERATION_ABORTED without a transfer); gives how many finished.
std::size_t completeHeldIo();
// Queued requests that have not finished, and those of them asked to stop.
std::size_t heldIoCount();
std::size_t cancelledHeldIoCount();

}
