#include "tovra/src/core/CopyOperations/Neighbours/BootConfiguration.h"

namespace Tovra {

void OsDrives::invalidate()
{
    // No drive-letter map is kept without the boot configuration.
}

void updateWindowsDiskConfig(ClonePoint&, ClonePoint&)
{
    // Nothing can apply an update set without the boot configuration.
}

void updateWindowsPartitionConfig(ClonePoint&, ClonePoint&) {}

} // namespace Tovra
