// What a FAT volume uses, estimated from its first FAT (or, on FAT32, the
// FSInfo free count), and its label for display.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/drivers/Fat/FatPartSectors.h"

#include <cstdint>
#include <string>

namespace Tovra {

// Non-zero entries 0 to clusters of the first FAT at partition sector
// reservedSectors; a FAT32's FSInfo sector is at fsInfoSector.
std::uint64_t estimateFatClustersUsed(FatSectorDevice& device, int fatType, std::uint64_t clusters,
                                      std::uint32_t sectorsPerFat, std::uint16_t reservedSectors,
                                      std::uint64_t fsInfoSector = 1);

// The data area's start plus the used clusters' sectors, capped at the
// entry's size: the entry's sectorsUsed (in the disk's sectors of
// diskUnits units), added to the record's estimate.
std::uint64_t estimateFatSectorsUsed(FatSectorDevice& device, const FatPartInfo& source, const BPBX& block,
                                     ImagePartitionRecord& entry, ImageDriveRecord& record,
                                     std::uint32_t diskUnits = 1);

// The label of a boot sector: "No name" when blank, "Unknown" for a
// sector that is neither NTFS nor of a usable sector size.
std::string fatVolumeLabel(const std::uint8_t* bootSector);

} // namespace Tovra
