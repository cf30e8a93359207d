// The partition graph of the running program, with the volume containers
// and the volumes seen on it, as text for the abort report.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainer.h"

#include <ostream>
#include <vector>

namespace Tovra::Disk {

// Nothing below service level 4; needs the root partition-node, volume
// container and volume manager services.
void dumpPartitionGraph(std::ostream& stream);

// The dump of the given roots, containers and volumes.
void dumpPartitionGraph(std::ostream& stream, const std::vector<PartitionNodePtr>& roots,
                        const std::vector<VolumeContainerPtr>& containers, const VolumeList& volumes);

} // namespace Tovra::Disk
