// Serialised-field ids of the NTFS volume information record (SFlags,
// SDrive, SOrder and SVersion are the drive-data record's ids of those names).
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataPropertyIds.h"

namespace Tovra {

// The id is computed at compile time from the text of the name itself (# turns SVolSize into
// "SVolSize"), so the spelling is part of the serialised format: renaming a constant changes the
// string its id comes from, and data stored under the former id would no longer match. As inline
// constexpr, each id is one definition shared by every source that includes the header.
#define TOVRA_VOLUME_INFO_ID(name) inline constexpr std::uint32_t name = Utilities::computePropertyId(#name)

// Each id depends on its own name alone, not on its position, so lines can be added or reordered
// without altering the others.
TOVRA_VOLUME_INFO_ID(SInitialised);
TOVRA_VOLUME_INFO_ID(SFirstSector);
TOVRA_VOLUME_INFO_ID(SVolSize);
TOVRA_VOLUME_INFO_ID(SBlockSize);
TOVRA_VOLUME_INFO_ID(SClusterFactor);
TOVRA_VOLUME_INFO_ID(SClusterSize);
TOVRA_VOLUME_INFO_ID(SMftRecordSize);
TOVRA_VOLUME_INFO_ID(SIndexRecordSize);
TOVRA_VOLUME_INFO_ID(SIndexClustPerRecord);
TOVRA_VOLUME_INFO_ID(SBootSectorCopyOffset);
TOVRA_VOLUME_INFO_ID(SPageFileSys);
TOVRA_VOLUME_INFO_ID(SBootIni);
TOVRA_VOLUME_INFO_ID(SVolumeLabel);
TOVRA_VOLUME_INFO_ID(SSectorsInUse);
TOVRA_VOLUME_INFO_ID(STotalNonCopiedBytes);
TOVRA_VOLUME_INFO_ID(SBytesToCopy);
TOVRA_VOLUME_INFO_ID(SImplodeBufSize);
TOVRA_VOLUME_INFO_ID(SBitmapClusters);
TOVRA_VOLUME_INFO_ID(SBitmapUsedBytes);
TOVRA_VOLUME_INFO_ID(SEstimatedClusters);
TOVRA_VOLUME_INFO_ID(SEstimatedUsedBytes);
TOVRA_VOLUME_INFO_ID(SBootSector);
TOVRA_VOLUME_INFO_ID(SClusterMap);
TOVRA_VOLUME_INFO_ID(SClusterMapFloor);
TOVRA_VOLUME_INFO_ID(SClusterMapCeiling);
TOVRA_VOLUME_INFO_ID(SClusterMapNodesInUse);
TOVRA_VOLUME_INFO_ID(SClusterMapReadOnly);
TOVRA_VOLUME_INFO_ID(SClusterSizeShift);
TOVRA_VOLUME_INFO_ID(SBlockSizeShift);
TOVRA_VOLUME_INFO_ID(SMftRecordSizeShift);
TOVRA_VOLUME_INFO_ID(SIndexRecordSizeShift);
TOVRA_VOLUME_INFO_ID(SSectorsPerLRUShift);
TOVRA_VOLUME_INFO_ID(SLastInt13Sector);
// Differs from SBitmapClusters above by one letter, yet is a separate field with its own string.
TOVRA_VOLUME_INFO_ID(SBitmapCluster);
TOVRA_VOLUME_INFO_ID(SSectorCount);
TOVRA_VOLUME_INFO_ID(STotalRootMftRecs);

#undef TOVRA_VOLUME_INFO_ID

} // namespace Tovra
