// What the volume move needs of a partition node (stand-in: the partition
// graph's nodes are not here yet).
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"

namespace Tovra::Disk {

class PartitionNode;

// Makes device the node's block device, releasing the one it held.
void setPartitionNodeBlockDevice(PartitionNode& node, const BlockDeviceRef& device);

} // namespace Tovra::Disk
