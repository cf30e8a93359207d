// The one-line description of a partition: size, kind, disk, offset, size
// again and the drive's model and serial number.
#pragma once

#include <memory>
#include <string>

namespace Tovra::Disk {

class BlockDevice;

// kind: " Primary", " Logical" or "".
std::string describePartition(BlockDevice& device, const std::string& kind);

} // namespace Tovra::Disk
