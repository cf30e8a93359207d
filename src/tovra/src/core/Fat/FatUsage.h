// What a FAT volume uses, estimated from its first FAT (or, on FAT32, the
// FSInfo free count), and its label for display.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/Fat/FatGeometry.h"
#include "tovra/src/core/Fat/FatPartSectors.h"

#include <cstdint>
#include <string>

namespace Tovra {

// Non-zero entries 0 to clusters of the first FAT at partition sector reservedSectors.
std::uint64_t estimateFatClustersUsed(FatSectorDevice& device, int fatType, std::uint64_t clusters,
                                      std::uint32_t sectorsPerFat, std::uint16_t reservedSectors);

// The data area's start plus the used clusters' sectors, capped at the
// entry's size: the entry's sectorsUsed, added to the record's estimate.
std::uint64_t estimateFatSectorsUsed(FatSectorDevice& device, const FatPartInfo& source, const BPBX& block,
                                     ImagePartitionRecord& entry, ImageDriveRecord& record);

// The label of a boot sector: "No name" when blank, "Unknown" for a
// sector that is neither NTFS nor of a usable sector size.
std::string fatVolumeLabel(const std::uint8_t* bootSector);

} // namespace Tovra
