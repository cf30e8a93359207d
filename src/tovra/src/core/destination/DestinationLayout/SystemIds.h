// The BIOS system id of a destination partition from its source and its new size.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>

namespace Tovra {

namespace Disk {
class VolumeContainerManager;
}

class ClonePoint;

// Sectors of the largest FAT16 partition (about 2 GB) and of the largest NT
// FAT16 partition (64 KB clusters, about 4 GB).
inline constexpr std::int64_t kLargestFat16Sectors = 4194050;
inline constexpr std::int64_t kLargestNtFat16Sectors = 8387586;

void CalcDestSystemId(ClonePoint& point, ClonePoint& geometry, ImagePartitionRecord& destination,
                      const ImagePartitionRecord& source);
void AssignDestProperties(ClonePoint& point, ClonePoint& geometry, ImagePartitionRecord& destination,
                          const ImagePartitionRecord& source);
void set_dst_system_ids(ClonePoint& source, ClonePoint& destination);
// Asks before FAT32 becomes FAT, and before FAT16 grows beyond 2 GB; false
// when the user declined.
bool ConfirmSystemIdChanges(ClonePoint& source, ClonePoint& destination, int count);
// Writes the current destination entry's id (or GPT type) into its partition
// node; ERROR_PRIMARY_PARTITION_NOT_FOUND when no volume starts there.
void UpdatePartitionType(ClonePoint& source, ClonePoint& destination);
void UpdatePartitionType(Disk::VolumeContainerManager& containers, ClonePoint& source, ClonePoint& destination);
// On a GPT destination with a hybrid MBR holding an HFS+ slot: the last
// FAT/NTFS slot becomes the active one.
void activateHybridMbrPartition(ClonePoint& source, ClonePoint& destination);

} // namespace Tovra
