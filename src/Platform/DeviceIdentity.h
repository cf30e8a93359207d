// What a host path is underneath its name: the same file by two paths or
// links, a loop device and its backing file, a partition's block device and
// its disk are one device. Physical drives answer
// IOCTL_STORAGE_GET_DEVICE_NUMBER through it, so two drives naming one
// device answer as one disk.
#pragma once

#include "Platform/Types.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace Tovra::Platform {

class Machine;

namespace detail {

struct DeviceIdentity {
    bool block = false;  // a block device (no backing file), else a file
    dev_t device = 0;    // a block device's number, or the device of a file
    ino_t inode = 0;     // of a file
    DWORD partition = 0; // 0: the whole of it; N: its partition N
    bool sameWhole(const DeviceIdentity& other) const
    {
        return block == other.block && device == other.device && inode == other.inode;
    }
    bool operator==(const DeviceIdentity& other) const { return sameWhole(other) && partition == other.partition; }
};

// A file is its (st_dev, st_ino); a block device its number; a loop device
// its backing file (sysfs loop/backing_file) unless it reads only a stretch
// of it (an offset or size limit); a partition's block device the
// identity of its disk with the partition's number.
DeviceIdentity identityOf(const struct stat& st);
// Empty when the path cannot be reached.
std::optional<DeviceIdentity> identityOfPath(const std::string& hostPath);

// A partition's block device: its number and its disk's device number;
// nothing for a whole disk or another device.
struct BlockPartition {
    DWORD number = 0;
    dev_t disk = 0;
};
std::optional<BlockPartition> blockPartitionOf(dev_t device);

// The file a whole loop device reads (also when only a stretch of it);
// empty for any other device or a loop device whose file went.
std::string loopBackingFile(dev_t device);

// The number IOCTL_STORAGE_GET_DEVICE_NUMBER gives the device of the
// identity on the machine: the lowest-numbered physical drive that is the
// whole device (as disk, partition), or nothing when no drive is.
struct DriveOfDevice {
    DWORD number = 0;
    DWORD partition = 0;
};
std::optional<DriveOfDevice> physicalDriveOf(const Machine& machine, const DeviceIdentity& identity);

} // namespace detail
} // namespace Tovra::Platform
