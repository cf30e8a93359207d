// Writing the placed destination table as a partition layout through the
// volume-container layer.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra {

namespace Disk {
class PartitionNode;
class VolumeContainer;
class VolumeContainerManager;
}

class ClonePoint;

// bootSector: the 512-byte first sector the MBR code is about to write, or
// null. root: the destination disk's root node. Checks that every partition
// fits before the disk is touched; false (or raises, with throwIt) when not.
bool StorePartitionInfo(Disk::VolumeContainerManager& containers, const std::shared_ptr<Disk::PartitionNode>& root,
                        ClonePoint& source, ClonePoint& destination, const std::uint8_t* bootSector, bool throwIt);

// Block size and absolute first sector of the container's data area.
void diskBase(Disk::VolumeContainer& container, std::int64_t& bytesPerBlock, std::int64_t& base);
bool canReuseContainer(Disk::VolumeContainer& container, std::uint32_t format,
                       const Utilities::PropertySet& sourceProperties);
void deleteDestinationVolumes(Disk::VolumeContainerManager& containers, ClonePoint& destination);
// The new GPT's system partitions (EFI system and reserved, BIOS boot, or
// reserved alone) as the settings ask for them: each one's place on the
// destination, aligned as the other partitions from the first usable sector.
std::vector<PlannedSystemPartition> planGptSystemPartitions(ClonePoint& source, ClonePoint& destination);
// The sectors by which they move the planned partitions up, as planned.
std::int64_t planGptSystemPartitionsShift(ClonePoint& source, ClonePoint& destination);
// The extended partition around the logical entries of the destination's
// record as it stands.
PlannedExtendedArea planExtendedArea(ClonePoint& source, ClonePoint& destination);
// The same three as the destination's plan holds them once its gate passed;
// planned here as above for a destination no gate checked.
std::int64_t gptSystemPartitionsShift(ClonePoint& source, ClonePoint& destination);
void createGptSystemPartitions(ClonePoint& source, ClonePoint& destination, Disk::VolumeContainer& container,
                               ImageDriveRecord& record, std::size_t count);
void CreateExtendedContainer(Disk::VolumeContainer& container, const PlannedExtendedArea& area);
// Into plan, from its layout, its system partitions' shift and its scheme:
// each partition as the writer makes it (its place once moved up, a logical
// one's alignment, its MBR entry's CHS addresses) and the physical volumes'
// ends, worked out on the destination's record as the writer holds it.
void planWrittenPartitions(ClonePoint& source, ClonePoint& destination, DestinationPlan& plan);
// keepSlot: a GPT entry goes into the slot its entry names when that slot
// is free, else into the first free one.
bool CreatePartitionType(ClonePoint& source, ClonePoint& destination, Disk::VolumeContainer& container, bool throwIt,
                         std::size_t index, bool keepIds, bool keepSlot = false);

} // namespace Tovra
