#include "tovra/src/core/CopyOperations/Neighbours/BootLoaderRepair.h"

namespace Tovra {

GrubFinding TestForGrub(ClonePoint&, ClonePoint&)
{
    return {};
}

LiloFinding TestForLilo(ClonePoint&, ClonePoint&)
{
    return {};
}

void FixupGrub(const GrubFinding&, ClonePoint&) {}

void FixupLilo(const LiloFinding&, ClonePoint&) {}

void findBiosBootPartition(const GrubFinding&, ClonePoint&) {}

} // namespace Tovra
