// Usable sectors of a disk, alignment units, the rounding of starts and ends,
// and the placement of the destination partitions one after another.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>

namespace Tovra {

class ClonePoint;

// The process-wide layout flags: the size modes of -SZEF, -SZEL and -SZEE
// (engine run flags), -OR, and whether a partition ends beyond the BIOS range.
struct LayoutFlags {
    bool& growFirstPartition;
    bool& growLastPartition;
    bool& keepSourceSizes;
    bool& overrideSpaceChecks;
    bool& beyondBiosRange;
};
LayoutFlags layoutFlags();

inline constexpr std::int64_t kCylinderAlignment = -1;

// A count of the source's sectors (its disk's, or the disk its image was
// taken of) in the destination disk's sectors: the same bytes, a sector the
// source fills only in part counted whole.
std::int64_t destinationSectors(ClonePoint& source, ClonePoint& destination, std::int64_t sectors);

std::int64_t get_safe_total_sectors(ClonePoint& source, ClonePoint& destination, int side);
std::int64_t get_safe_total_dst_sectors(ClonePoint& source, ClonePoint& destination);
std::uint32_t getDiskFormat(ClonePoint& source, ClonePoint& destination, int side);
bool isTargetGpt(ClonePoint& source, ClonePoint& destination, int side);
bool hasTailGapOnSource(const ImageDriveRecord& source);
bool shouldCreateEfiSystemPartition(ClonePoint& source, ClonePoint& destination, int side);
bool shouldCreateMsReservedPartition(ClonePoint& source, ClonePoint& destination, int side);
bool shouldCreateBiosBootPartition(ClonePoint& source, ClonePoint& destination, int side);

std::int64_t calculateExtentAlignment(ClonePoint& source, ClonePoint& destination, std::int64_t first,
                                      std::int64_t count, bool search);
std::int64_t calculatePartitionAlignment(ClonePoint& source, ClonePoint& destination,
                                         const ImagePartitionRecord& entry, bool search);
std::int64_t roundPartitionSize(ClonePoint& source, ClonePoint& destination, int side, std::int64_t sectors,
                                bool wholeCylinders, std::int64_t alignment);
// The sectors a forensic copy takes of an extended partition: one unit of
// its alignment on the destination.
std::int64_t forensicExtendedAreaSectors(ClonePoint& source, ClonePoint& destination,
                                         const ImagePartitionRecord& entry);
std::int64_t roundPartitionEnd(ClonePoint& source, ClonePoint& destination, int side, std::int64_t position,
                               std::int64_t alignment, std::int64_t limit);

// Places every destination entry, as set_dst_start_sectors, without a
// message: the id of the one that says the disk is too small, else 0.
int placeDestinationPartitions(ClonePoint& source, ClonePoint& destination, std::int64_t& freeSectors);
// Places every destination entry; false (or raises, with throwIt) when the disk is too small.
bool set_dst_start_sectors(ClonePoint& source, ClonePoint& destination, bool throwIt, std::int64_t& freeSectors);
bool ShiftPartitions(ClonePoint& source, ClonePoint& destination, std::size_t index, std::int64_t delta,
                     bool throwIt);

} // namespace Tovra
