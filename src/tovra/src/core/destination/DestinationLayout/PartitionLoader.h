// Filling a drive record's partition table from the disk's volume containers
// and the partition nodes of their volumes.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Tovra {

namespace Disk {
class PartitionNode;
class VolumeContainer;
class VolumeContainerManager;
}

class ClonePoint;

// Rebuilds the table of the record's disk (side 0 source, 1 destination);
// without a volume-container service the table stays empty.
void GetAllPartInfo(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side, bool check,
                    bool fullCheck);
void GetAllPartInfo(Disk::VolumeContainerManager& containers, ClonePoint& source, ClonePoint& destination,
                    ImageDriveRecord& record, int side, bool check, bool fullCheck);

// Appends one entry and lets the copy drivers mark it when check is set.
void AddAPartition(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                   std::uint64_t slot, bool logical, std::uint32_t order, std::int64_t firstSect,
                   std::int64_t numSects, std::uint8_t systemId, bool bootable, bool check, bool fullCheck);
void CheckPartition(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                    ImagePartitionRecord& entry, bool fullCheck);

// The number of used slots of the disk's MBR (the disk pickers show it); the
// fourth slot goes to the scratch slot. 40001 when sector 0 cannot be read.
int NormalCheckPartitionInfo(ClonePoint& source, ClonePoint& destination, bool useDestination, int disk);

// The slot number a volume node carries in its order id.
std::uint32_t nodeOrderNumber(const std::shared_ptr<Disk::PartitionNode>& node);
// Each entry's order becomes the order id of the container's volume that
// starts at its first sector.
void setOrderFromVolumes(ImageDriveRecord& record, Disk::VolumeContainer& container);

// Every volume node on the disk, once, with its container.
std::vector<std::pair<std::shared_ptr<Disk::VolumeContainer>, std::shared_ptr<Disk::PartitionNode>>>
volumesOnDisk(Disk::VolumeContainerManager& containers, int disk);

// Tests a volume's first sector.
using SectorPredicate = std::function<bool(const std::uint8_t* sector)>;
// Deletes each volume of the record's disk that starts at firstSect (every
// volume for -1) and whose first sector accept takes (all without one), and
// zeroes that sector. The volume of an entry starting there is created again
// and becomes the entry's volume. False when the disk is not in the table
// or a first sector could not be cleared.
bool wipeAndRecreateVolumes(ImageDriveRecord& record, std::int64_t firstSect, const SectorPredicate& accept);
bool wipeAndRecreateVolumes(Disk::VolumeContainerManager& containers, ImageDriveRecord& record,
                            std::int64_t firstSect, const SectorPredicate& accept);

// GetDriveParameters of the slot oneBasedNumber - 1, then the partition
// information of the disk (side 0 source, 1 destination; check lets the
// copy drivers mark the entries).
bool GetDriveData(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int oneBasedNumber,
                  int side, bool check);

} // namespace Tovra
