#include "tovra/src/core/drivers/CopyDriver/DriverAnswer.h"

namespace Tovra {

void DriverAnswer::applyTo(ImagePartitionRecord& entry) const
{
    entry.gflags = (entry.gflags & ~clearFlags) | setFlags;
    if (systemId)
        entry.systemId = *systemId;
    if (sectorsUsed)
        entry.sectorsUsed = *sectorsUsed;
    if (bootable)
        entry.bootable = true;
}

} // namespace Tovra
