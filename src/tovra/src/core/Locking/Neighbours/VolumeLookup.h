// What volume locking needs of the volume containers and of volume
// snapshots, which are not here yet: no volume of a disk is known to the
// program, and no snapshot can be made.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"

#include <cstdint>
#include <string>

namespace Tovra {

// The volume with an extent on the disk starting at firstSector; none.
Disk::BlockDeviceRef findVolumeOnDisk(int disk, std::uint64_t firstSector);

// A shadow copy of a volume: never made here, return code 11.
struct VolumeSnapshotResult {
    bool made = false;
    int returnCode = 11;
    std::string errorText = "Volume snapshots are not supported on this system";
};
VolumeSnapshotResult makeVolumeSnapshot(const Disk::BlockDeviceRef& volume);

} // namespace Tovra
