// A machine without LILO repair finds no LILO, so nothing is repaired.
#include "tovra/src/core/Lilo/LiloRepair.h"

namespace Tovra {

std::shared_ptr<LiloClass> TestForLilo(ClonePoint&, ClonePoint&, const std::uint8_t*)
{
    return {};
}

void GetLiloData(LiloClass&, Ext::ExtDriverContext&, Ext::Ext2FileSystem&, int) {}

void FixupLilo(LiloHolder&) {}

} // namespace Tovra
