// Serialised-field ids of the drive-data record, and the property ids of
// the disk description it upgrades. Derived from the names: the values are
// stored in images and never change.
#pragma once

#include "Utilities/Properties/PropertyId.h"

#include <cstdint>

namespace Tovra {

#define TOVRA_DRIVE_DATA_ID(name) inline constexpr std::uint32_t name = Utilities::computePropertyId(#name)

// Drive set.
TOVRA_DRIVE_DATA_ID(SRemote);
TOVRA_DRIVE_DATA_ID(SDrive);
TOVRA_DRIVE_DATA_ID(SHeadsPerCyl);
TOVRA_DRIVE_DATA_ID(SectorsPerTrack);
TOVRA_DRIVE_DATA_ID(SCylinders);
TOVRA_DRIVE_DATA_ID(STotalSectors);
TOVRA_DRIVE_DATA_ID(SSectorsUsed);
TOVRA_DRIVE_DATA_ID(SEstimatedUsed);
TOVRA_DRIVE_DATA_ID(SVersion);
TOVRA_DRIVE_DATA_ID(SFlags);
TOVRA_DRIVE_DATA_ID(SFingerprint);
TOVRA_DRIVE_DATA_ID(SIsSpanned);
TOVRA_DRIVE_DATA_ID(SDiskFormat);
TOVRA_DRIVE_DATA_ID(SEndOfImagePosition);
TOVRA_DRIVE_DATA_ID(SPatchedFileCount);
TOVRA_DRIVE_DATA_ID(SMbr);
TOVRA_DRIVE_DATA_ID(SOs2Name);
TOVRA_DRIVE_DATA_ID(SPartitions);

// Partition sets (SFlags and SSectorsUsed as above).
TOVRA_DRIVE_DATA_ID(SOrder);
TOVRA_DRIVE_DATA_ID(SBootable);
TOVRA_DRIVE_DATA_ID(SSystemId);
TOVRA_DRIVE_DATA_ID(SExtended);
TOVRA_DRIVE_DATA_ID(SFlagInp);
TOVRA_DRIVE_DATA_ID(SGflags);
TOVRA_DRIVE_DATA_ID(SFirstSect);
TOVRA_DRIVE_DATA_ID(SNumSects);
TOVRA_DRIVE_DATA_ID(SFpos);
TOVRA_DRIVE_DATA_ID(SEndFpos);
TOVRA_DRIVE_DATA_ID(SFileOperationOffset);
TOVRA_DRIVE_DATA_ID(SSizeAdjustment);
TOVRA_DRIVE_DATA_ID(SSlot);
// A FAT32 partition's reserved-sectors record's CRC-32 (u32, zlib's);
// images written before it have none.
TOVRA_DRIVE_DATA_ID(SReservedCrc);

// Disk-description sets an older image's drive set is upgraded into.
TOVRA_DRIVE_DATA_ID(PID_BIOS_CONTAINER_PS);
TOVRA_DRIVE_DATA_ID(PID_GPT_CONTAINER_PS);
TOVRA_DRIVE_DATA_ID(PID_INCOMPATIBLE_IMAGE_VERSION);

// The drive set's CRC-32 (u32, zlib's) over its serialised form without
// this property; images written before it have none.
TOVRA_DRIVE_DATA_ID(SDriveDataCrc);

#undef TOVRA_DRIVE_DATA_ID

} // namespace Tovra
