// The disks of the application disk table as the identifier conversions see
// them: empty until the disk table's owner fills it, as on a machine
// without that table.
#pragma once

#include <memory>
#include <vector>

namespace Tovra::Disk {
class BlockDevice;
class PartitionNode;
}

namespace Tovra::Filesystem {

struct IdentifierDisk {
    int number = 0; // the user-interface number, from 0
    std::shared_ptr<Disk::BlockDevice> disk;
    // Ordered by start, ascending.
    std::vector<std::shared_ptr<Disk::PartitionNode>> volumes;
};

std::vector<IdentifierDisk>& identifierDiskTable();

} // namespace Tovra::Filesystem
