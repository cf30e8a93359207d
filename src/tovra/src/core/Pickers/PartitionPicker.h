// The partition pickers of the partition-level operations: the partitions
// of one drive record, which of them may receive a partition, and the
// choice given back as a number or as selection bits.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;
class OldTovraUI;

// 0 for no used sector, 1 below a megabyte, else whole megabytes.
std::int64_t dataSizeMb(std::int64_t usedSectors);

// The texts of one partition row (the size columns in megabytes).
struct PartitionRow {
    std::string part;
    std::string type;
    std::string letter;
    std::string id;
    std::string description;
    std::string label;
    std::int64_t sizeMb = 0;
    std::int64_t dataMb = 0;
};
PartitionRow partitionRow(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                          std::size_t index);

// Whether a destination partition may receive the source's current volume,
// and why not.
struct PartitionChoice {
    bool selectable = true;
    bool holdsImage = false;
    std::uint32_t reason = 0;
};
struct DestinationChecks {
    std::vector<PartitionChoice> rows;
    // The source image lies on the destination disk.
    bool imageOnDisk = false;
};
// The disk (0-based) and first sector of the partition that holds the
// source's image file; -1 for none.
struct ImageLocation {
    int drive = -1;
    std::int64_t start = -1;
};
ImageLocation imageLocation(ClonePoint& source, ClonePoint& destination);

// newIndex is the NEW row's entry, -1 for none.
DestinationChecks checkDestinationPartitions(ClonePoint& source, ClonePoint& destination, int newIndex, bool fullCheck,
                                             ImageLocation image);

// False when partitions were chosen (their selection bits set in the
// record), true when cancelled.
bool SelectMultiplePartitions(OldTovraUI* ui, ClonePoint* imagePoint, ClonePoint* second, ImageDriveRecord* record,
                              ImageDriveRecord* selection, int nameArgument, bool fromCommandLine);

// The chosen partition's 1-based number, 0 when cancelled.
int SelectSinglePartition(OldTovraUI* ui, ClonePoint* source, ClonePoint* destination, bool forDestination,
                          bool fromCommandLine);

} // namespace Tovra
