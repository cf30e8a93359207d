// LILO repair across a restore or copy of ext partitions.
#pragma once

#include "tovra/src/core/drivers/Lilo/LiloHolder.h"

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
std::shared_ptr<LiloClass> TestForLilo(ClonePoint& source, ClonePoint& destination, const std::uint8_t* bootSector);
// After the ext partition with this 0-based index was written into filesystem.
void GetLiloData(LiloClass& lilo, Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, int partitionIndex);
// At the end of a disk operation: the boot sectors the holder's objects describe.
void FixupLilo(LiloHolder& holder);

} // namespace Tovra
