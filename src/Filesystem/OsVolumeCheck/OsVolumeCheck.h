// The start-up check that the program's own view of the volumes and the
// running system's view agree about where volumes lie on each disk.
#pragma once

#include "Disk/IoRequest/DiskExtent.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Tovra::Disk {
class PartitionNode;
}

namespace Tovra::Filesystem {

// Both disks report the same external id, the ranges differ, and they
// share a block.
bool extentsConflict(const Disk::DiskExtent& a, const Disk::DiskExtent& b);
// The first conflicting pair of the list.
std::optional<std::pair<Disk::DiskExtent, Disk::DiskExtent>> findExtentConflict(
    const std::vector<Disk::DiskExtent>& extents);
// The extents of the direct volumes (LVM logical volumes left out), then
// those of the running system's volumes.
std::vector<Disk::DiskExtent> collectVolumeExtents(const std::vector<std::shared_ptr<Disk::PartitionNode>>& direct,
                                                   const std::vector<std::shared_ptr<Disk::PartitionNode>>& native);
// False when the views overlap inconsistently; a disk with a protected
// Kestrow partition in the conflict sets "Disk::OsKestrowInconsistent".
bool checkOsVolumeConsistency();

} // namespace Tovra::Filesystem
