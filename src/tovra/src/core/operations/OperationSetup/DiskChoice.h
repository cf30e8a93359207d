// The disks an operation may take: every present disk with the reasons it
// may not be the source or the destination, and the disk the switches name
// checked against them.
#pragma once

#include "tovra/src/core/base/TransferOptions.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;

// One disk of the table.
struct DriveRow {
    bool selectable = false;
    std::uint16_t number = 0; // disk number + 1
    std::int32_t sizeMb = 0;
    std::int16_t partitions = 0;
    bool holdsImage = false;
    std::string model;
    bool hasGeometry = false;
    bool dynamic = false;
    bool remote = false;
    // The source's own disk, while its destination is chosen.
    bool isSource = false;
    std::int64_t totalSectors = 0;
    int heads = 0;
    int sectorsPerTrack = 0;
};

// The rows of every present disk in disk-table order; the reasons a disk
// may not be chosen go to the debug log. imageDisk is the 0-based disk that
// holds the image being restored, -1 for none.
std::vector<DriveRow> collectDriveRows(ClonePoint& source, ClonePoint& destination, bool chooseDestination,
                                       int imageDisk, bool peerLink);

// True when the 0-based disks are one disk: the same number, or two names of
// one device (the same file, a loop device and its backing file) or a disk
// and a partition of it.
bool disksAreOneDevice(int a, int b);

// The 0-based disk that holds the source point's image file; -1 for none.
int diskHoldingImage(ClonePoint& image);

// The rows for the side chosen, the disk that holds a restore's image
// marked.
std::vector<DriveRow> driveRowsFor(ClonePoint& source, ClonePoint& destination, bool chooseDestination, bool peerLink);

// True when no disk may be the source, or a disk copy has one disk: raised
// where the switches name the disk, else shown.
bool driveRowsRefused(const std::vector<DriveRow>& rows, TransferOption option, bool chooseDestination, bool named);

// The disk the switches name for the side chosen, stored in its drive
// record (false); true when refused as driveRowsRefused does. A disk that is
// none of the rows that may be chosen raises.
bool chooseNamedDisk(ClonePoint& source, ClonePoint& destination, bool chooseDestination, bool peerLink);

} // namespace Tovra
