// This process's locks on disks and volumes (block devices and image files),
// held against every other process: the drive locks of LockFileEx on a disk
// and the volume locks of FSCTL_LOCK_VOLUME.
//
// A shared lock keeps other processes from writing under it; an exclusive
// one from reading or writing, and on a block device it opens the device
// with O_EXCL, which the kernel refuses while a partition of it is mounted
// or another holder has it; it is refused too while another process holds
// the device, or a partition of the disk, open (Platform/DeviceUsers.h).
// The locks of one process never refuse each
// other: a process holds a device once, at the strongest of its locks, and
// a partition it locks exclusively is covered by its lock on the whole disk.
// Every lock is an advisory OFD lock on a byte far past any data (and the
// O_EXCL open), released when the last lock goes or the process ends. A
// lock of a whole loop device holds the file it reads as well, with the same
// strength, so that a lock of that file by its own name sees it.
#pragma once

#include "Platform/Types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Platform::detail {

// The byte of the OFD locks, above the bytes of the share-mode locks of files.
inline constexpr std::int64_t kDeviceLockByte = 0x7FFFFFFFFFFF0010;

class DeviceLock {
public:
    virtual ~DeviceLock() = default;
    virtual bool isExclusive() const = 0;
};

using DeviceLockPtr = std::shared_ptr<DeviceLock>;

// The lock of the device or file at hostPath, or null with the Windows
// error in error: ERROR_LOCK_VIOLATION when another process holds it (or a
// partition is mounted), the open's error when it cannot be opened. A
// volume lock is exclusive, and refused (ERROR_ACCESS_DENIED) while another
// volume lock of this process holds the device, as a second volume handle's
// lock is.
DeviceLockPtr lockDevice(const std::string& hostPath, bool exclusive, DWORD& error, bool volumeLock = false);

// A duplicate of the descriptor that holds the block device open with
// O_EXCL for this process (closed by the caller), -1 when there is none.
// Partition-table rereads go through it: the kernel refuses them to other
// openers while the device is held exclusively.
int duplicateExclusiveDescriptor(int deviceFd);

} // namespace Tovra::Platform::detail
