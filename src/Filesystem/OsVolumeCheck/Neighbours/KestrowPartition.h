// Whether a disk holds a protected Kestrow boot partition: the disk layer
// cannot tell yet, so no disk is known to hold one.
#pragma once

namespace Tovra::Disk {
class DiskDriveDescriptor;
}

namespace Tovra::Filesystem {

inline bool holdsKestrowPartition(const Disk::DiskDriveDescriptor*)
{
    return false;
}

} // namespace Tovra::Filesystem
