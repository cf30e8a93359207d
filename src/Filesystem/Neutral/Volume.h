// A volume of the filesystem framework: the partition node that holds it.
// Two volumes are the same when the pointers are equal.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <memory>

namespace Tovra::Filesystem {

using Disk::PartitionNode;
using VolumeRef = std::shared_ptr<Disk::PartitionNode>;

} // namespace Tovra::Filesystem
