// The disks of the application disk table as the identifier conversions see
// them. The table's owner installs the source that lists them; without one
// the table holds what was put in it (no disk on a machine without the
// application's table).
#pragma once

#include <functional>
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

// Listed afresh from the source on each call when one is installed.
std::vector<IdentifierDisk>& identifierDiskTable();

std::function<std::vector<IdentifierDisk>()>& identifierDiskSource();

// The sector of a disk (by its user-interface number) where a fingerprint
// identifier found elsewhere on it is copied: its preferred fingerprint
// sector, 0 where none may be written. Installed by the fingerprint table's
// owner; without one nothing is copied.
std::function<int(int disk)>& fingerprintCopySectorSource();

} // namespace Tovra::Filesystem
