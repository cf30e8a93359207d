// A machine without GRUB repair finds no GRUB, so nothing is repaired.
#include "tovra/src/core/Grub/GrubRepair.h"

namespace Tovra {

std::shared_ptr<GrubClass> TestForGrub(ClonePoint&, ClonePoint&, const std::uint8_t*)
{
    return {};
}

void GetGrubData(GrubClass&, Ext::ExtDriverContext&, ClonePoint&, Ext::Ext2FileSystem&, int, bool, bool) {}

void findBiosBootPartition(GrubClass&, ClonePoint&) {}

void FixupGrub(ClonePoint&, GrubHolder&) {}

} // namespace Tovra
