// What the copy routines need of the Windows boot configuration, which is
// not built: a machine without it changes nothing in the restored Windows
// installation.
#pragma once

namespace Tovra {

class ClonePoint;

// The cached drive-letter map of the running system.
struct OsDrives {
    static void invalidate();
};

// The Windows installations of the destination told of their new disk or
// partition.
void updateWindowsDiskConfig(ClonePoint& source, ClonePoint& destination);
void updateWindowsPartitionConfig(ClonePoint& source, ClonePoint& destination);

} // namespace Tovra
