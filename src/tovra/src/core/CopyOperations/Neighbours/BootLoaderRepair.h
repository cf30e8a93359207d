// What the copy routines need of boot-loader repair, which is not built: a
// machine without it finds no GRUB or LILO on a source, so there is nothing
// to fix up on the destination.
#pragma once

#include "tovra/src/core/CopyDriver/CloneInterface.h"

namespace Tovra {

class ClonePoint;

// Nothing found (found false).
GrubFinding TestForGrub(ClonePoint& source, ClonePoint& destination);
LiloFinding TestForLilo(ClonePoint& source, ClonePoint& destination);
// Only a loader that was found is repaired.
void FixupGrub(const GrubFinding& grub, ClonePoint& destination);
void FixupLilo(const LiloFinding& lilo, ClonePoint& destination);
void findBiosBootPartition(const GrubFinding& grub, ClonePoint& destination);

} // namespace Tovra
