// What the layout code asks of the NTFS, FAT, ext and XFS copy drivers.
// The FAT and NTFS drivers answer; the ext and XFS drivers are not built
// yet, so they take no partition (the sector copy does) and know no label.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <string>

namespace Tovra {

class ClonePoint;

enum class CopyDriverKind { Ntfs, Fat, Ext, Xfs };

// canClone of a local driver of that kind, for the entry on side (0 source, 1 destination).
bool driverAccepts(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                   ImagePartitionRecord& entry, int side);
// canClone, then the driver's check of the partition: its used sectors
// into the entry and the record's estimate.
bool driverChecks(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                  ImagePartitionRecord& entry, int side);
// The volume label the NTFS or FAT driver reads; empty without the driver.
std::string driverVolumeLabel(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination,
                              ImageDriveRecord& drive, ImagePartitionRecord& entry, int side);
// The NTFS driver copies the entry with an exact layout.
bool ntfsCopiesExact(ClonePoint& source, ImageDriveRecord& drive, std::size_t index, bool fullCheck);
// Sectors the NTFS driver needs the destination partition to hold so that
// every run of data finds room; 0 when not known.
std::int64_t ntfsContiguousRunNeed(ClonePoint& source, ImageDriveRecord& drive, std::size_t index);

} // namespace Tovra
