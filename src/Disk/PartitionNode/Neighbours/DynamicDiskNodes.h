// The dynamic-disk node classes the visitor dispatches on. Their component
// is not here yet: no code makes such nodes, so only their place in the
// class tree is declared.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"

namespace Tovra::Disk {

class PartitionNodeDynamicDiskHeader : public PartitionNode {};
class PartitionNodeDynamicDiskDatabase : public PartitionNode {};
class PartitionNodeDynamicDiskData : public PartitionNode {};
class PartitionNodeDynamicDiskPartition : public PartitionNode {};
class PartitionNodeDynamicDiskComponent : public PartitionNode {};

} // namespace Tovra::Disk
