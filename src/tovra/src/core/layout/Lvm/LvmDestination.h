// Logical volumes on the destination: which entries are logical volumes,
// their volume groups and extent sizes, and the disks that one volume
// container joins.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

namespace Disk {
class LvmVolumeGroupProperties;
class PartitionNode;
class VolumeContainer;
class VolumeContainerLvm;
class VolumeContainerManager;
} // namespace Disk

inline constexpr std::int64_t kDefaultLvmExtentSize = 8192;

// A logical volume of a volume group (PF_LVM) while "Tovra::ignoreLvm" is off.
bool isLvmPartitionHandled(const ImagePartitionRecord& entry);
// Its group's name; "VolGroup00" when the entry names none.
std::string LvmVgName(const ImagePartitionRecord& entry);
// The extent size of the group of source entry index in the destination's
// sectors: the destination group's, else the source disk's description of
// it, else 8192 sectors of 512 bytes.
std::int64_t LvmExtentSize(const ImageDriveRecord& source, const ImageDriveRecord& destination, std::size_t index);
// Raises the damaged-image error when the record's description of its
// volume groups is malformed (a group without its name or extent size, or a
// property of another type).
void checkLvmGroupDescriptions(const ImageDriveRecord& record);
// The record's description of the group of that name (mFound false when it
// has none), checked as above first.
Disk::LvmVolumeGroupProperties describedLvmGroup(const ImageDriveRecord& record, const std::string& name);
// Whether volume groups are read and rebuilt: their logical volumes are
// entries of their own and their physical volumes none.
bool lvmSupportPresent();
// The group of that name on the disk (on any disk with
// "Tovra::extendLvmAcrossDisks"), or none.
std::shared_ptr<Disk::VolumeContainerLvm> findLvmVolumeGroup(const std::string& name, int disk);

// Whether the container is a volume group that is rebuilt: read whole and
// holding only what this system reads (else its physical volumes are copied
// as they stand).
bool isRebuiltVolumeGroup(const Disk::VolumeContainer* container);
// Whether the node is a physical volume of such a group.
bool isRebuiltPhysicalVolume(const std::shared_ptr<Disk::PartitionNode>& node);

// True when some volume container lies on both disks.
bool disksShareContainer(int a, int b);
bool disksShareContainer(Disk::VolumeContainerManager& containers, int a, int b);

} // namespace Tovra
