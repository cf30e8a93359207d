// The product's boot partition ("-VIRIRIZUZ-", first MBR slot of the disk the
// running system booted from) and the tests the layout code makes of it.
#pragma once

#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/network/Dispatch/BootPartitionSlot.h"

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "Utilities/Properties/PropertySet.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Tovra {

namespace Disk {
class PartitionNode;
class VolumeContainer;
}

class ClonePoint;

inline constexpr const char* kVirtualBootPartitionLabel = "-ZOVEREZOR-";

// The keep, convert and relocate-without-asking flags are in
// restoreFixupOptions() (RunOptions/LayoutState.h).
// The start-up rule after the virtual boot partition scan: with the keep flag
// and a virtual boot partition found, the keep flag is cleared and the
// relocate-without-asking flag set.
void applyBootPartitionFlagRule(bool virtualPartitionFound);

// Whether the image being restored says its source held the boot partition.
bool& imageHoldsBootPartition();

// Whether the boot disk holds the product's boot partition; a probe, when
// installed, answers instead (tests). Null puts the disk check back.
bool hasVirirIzuz();
void setVirirIzuzProbe(std::function<bool()> probe);

bool hasTbpVpLabel(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                   ImagePartitionRecord& entry, const char* label, bool fullCheck);
bool prt_is_VIRIRIZUZ(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                      ImagePartitionRecord& entry, bool fullCheck);
bool prt_is_VIRTUALVIRIRIZUZ(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                             ImagePartitionRecord& entry, bool fullCheck);


// Back to the start values (tests, a new run).
void resetBootPartitionState();

} // namespace Tovra
