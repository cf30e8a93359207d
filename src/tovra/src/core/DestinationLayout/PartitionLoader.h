// Filling a drive record's partition table from the disk's volume containers
// and the partition nodes of their volumes.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>
#include <memory>

namespace Tovra {

namespace Disk {
class PartitionNode;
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

// The volume-container service of the running program, or null.
Disk::VolumeContainerManager* volumeContainerService();

} // namespace Tovra
