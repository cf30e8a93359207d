// Who else uses a block device: the mounts of this host on it, the devices
// stacked on it (sysfs holders) and the other processes that hold it open
// (/proc/*/fd). For a whole disk its partitions count too. This process's
// own descriptors never count.
#pragma once

#include "Platform/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Platform {

struct DeviceUse {
    enum class Kind { Mounted, Holder, OpenedBy };
    Kind kind = Kind::OpenedBy;
    std::string device;     // the block device used, "/dev/loop0p1"
    bool wholeDisk = false; // device is the disk itself, not one of its partitions
    std::string mountPoint; // of a mount
    bool readOnly = false;  // a read-only mount, or a descriptor opened for reading only
    std::string holder;     // the sysfs name of a stacked device ("dm-0")
    int pid = 0;            // the process that holds the device open
    std::string process;    // its command name
};

// "/dev/loop0p1 is mounted read-write on /mnt", "... is held open by
// process 1234 (sleep)", "... is in use by dm-0".
std::string describeDeviceUse(const DeviceUse& use);

// The uses of the block device at hostPath and, for a whole disk, of each
// partition of it whose bytes meet [offset, offset + length) (every
// partition when length is 0). None for a path that is no block device. A
// process seen holding a device is looked at again for a moment: the short
// opens of device probes pass.
std::vector<DeviceUse> blockDeviceUses(const std::string& hostPath, std::uint64_t offset = 0, std::uint64_t length = 0);

// The same for the machine's physical drive of the number; none for an
// image file or a number the machine lacks.
std::vector<DeviceUse> physicalDriveUses(DWORD drive, std::uint64_t offset = 0, std::uint64_t length = 0);

} // namespace Tovra::Platform
