// What the layout code asks of the copy drivers, each through a driver made
// for the question.
#pragma once

#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra {

class ClonePoint;

// canClone of a local driver of that kind, for the entry on side (0 source,
// 1 destination): its answer, with the marks applied to the entry.
bool driverAccepts(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                   ImagePartitionRecord& entry, int side);
// canClone, then the driver's check of the partition: its used sectors
// into the entry and the record's estimate.
bool driverChecks(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                  ImagePartitionRecord& entry, int side);
// The partition check of an entry of record: the rows' checks in order,
// the first that takes the entry counting it; false when none takes it. On
// the source side (0) the rows after it are asked too, and a partition two
// rows take is refused (ERROR_PARTITION_TAKEN_TWICE), the entry and the
// record's estimate left as they came.
bool checkWithDrivers(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record,
                      ImagePartitionRecord& entry, int side);
// Whether the size rules let the entry's destination size differ from the
// source's: a row that resizes takes it (by its type or its driver).
bool driverResizes(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, ImagePartitionRecord& entry);
// Whether a row whose volume keeps every size of its disk takes the entry.
bool driverKeepsDiskSizes(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record,
                          ImagePartitionRecord& entry);
// The volume label the NTFS or FAT driver reads; empty without the driver.
std::string driverVolumeLabel(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination,
                              ImageDriveRecord& drive, ImagePartitionRecord& entry, int side);
// The NTFS driver copies the entry with an exact layout.
bool ntfsCopiesExact(ClonePoint& source, ImageDriveRecord& drive, std::size_t index, bool fullCheck);
// Sectors the NTFS driver needs the destination partition to hold so that
// every run of data finds room; 0 when not known.
std::int64_t ntfsContiguousRunNeed(ClonePoint& source, ImageDriveRecord& drive, std::size_t index);

} // namespace Tovra
