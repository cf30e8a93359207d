// The checks of a loaded disk's tables, over the load errors its containers
// kept (Disk/PartitionNode/PartitionLoadErrors.h); above the containers of
// every format.
#pragma once

#include "Disk/PartitionNode/PartitionLoadErrors.h"

#include <string>
#include <vector>

namespace Tovra::Disk {

class PartitionNode;

// The load errors of every container under the node, in walk order.
std::vector<PartitionLoadError> collectPartitionLoadErrors(const PartitionNode& node);

// Throws ERROR_DISK_HAS_DAMAGED_GPT naming the disk when it loaded as an MBR
// disk although its MBR holds a GPT protective entry (in any slot): the
// primary copy of its GPT could not be read (a backup alone is not taken),
// and a copy of the MBR alone would lose the disk's partitions.
void checkGptReadable(const PartitionNode& root, const std::u16string& diskName);

// Throws ERROR_DISK_HAS_DAMAGED_TABLE naming the disk when a container under
// the node could not load an entry: a capture, copy or restore of the disk
// must not image cut or hidden partitions.
void checkPartitionTables(const PartitionNode& root, const std::u16string& diskName);

} // namespace Tovra::Disk
