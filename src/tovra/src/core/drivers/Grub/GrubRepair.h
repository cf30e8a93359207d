// GRUB repair across a restore or copy of ext partitions.
#pragma once

#include "tovra/src/core/drivers/Grub/GrubHolder.h"

#include <cstdint>
#include <memory>

namespace Tovra {

class ClonePoint;

namespace Ext {
class ExtDriverContext;
class Ext2FileSystem;
} // namespace Ext

// The installation the 512-byte boot sector holds (null: the source's master
// boot record), or empty.
std::shared_ptr<GrubClass> TestForGrub(ClonePoint& source, ClonePoint& destination, const std::uint8_t* bootSector);
// After the ext partition with this 0-based index was written into
// filesystem through copier.
void GetGrubData(GrubClass& grub, Ext::ExtDriverContext& copier, ClonePoint& destination,
                 Ext::Ext2FileSystem& filesystem, int partitionIndex, bool fromMasterBootRecord,
                 bool coreImageFound);
// Points the object at the destination's BIOS boot partition, when it has one.
void findBiosBootPartition(GrubClass& grub, ClonePoint& destination);
// At the end of a disk operation: the boot sectors the holder's objects describe.
void FixupGrub(ClonePoint& destination, GrubHolder& holder);

} // namespace Tovra
