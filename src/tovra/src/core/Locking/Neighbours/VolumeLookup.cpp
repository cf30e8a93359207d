#include "tovra/src/core/Locking/Neighbours/VolumeLookup.h"

namespace Tovra {

Disk::BlockDeviceRef findVolumeOnDisk(int, std::uint64_t)
{
    return {};
}

VolumeSnapshotResult makeVolumeSnapshot(const Disk::BlockDeviceRef&)
{
    return {};
}

} // namespace Tovra
