// The pairing of the volumes found on the disks with the system's own
// (stand-in: the matching is not here yet; a machine without it pairs none).
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"

#include <cstddef>
#include <vector>

namespace Tovra::Disk {

class NativeVolumeManager;

// Pairs the volumes with the system's own and unifies each pair; gives how
// many were paired.
inline std::size_t unifyMatchedVolumes(const std::vector<PartitionNodePtr>&, NativeVolumeManager&)
{
    return 0;
}

} // namespace Tovra::Disk
