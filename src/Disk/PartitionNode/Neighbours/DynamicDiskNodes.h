// The dynamic-disk node classes the visitor dispatches on. The header,
// database and data nodes are the reserved areas' own; the partition and
// component nodes come with the dynamic-disk volume layer, which is not here
// yet: no code makes such nodes, so only their place in the class tree is
// declared.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/ReservedPartition/DynamicDiskNodes.h"

namespace Tovra::Disk {

class PartitionNodeDynamicDiskPartition : public PartitionNode {};
class PartitionNodeDynamicDiskComponent : public PartitionNode {};

} // namespace Tovra::Disk
