// The partitions an operation may take: which destination partition may
// receive the source's current volume and why not, the NEW row offered in
// the free space, and the partitions the switches name checked against them.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>
#include <vector>

namespace Tovra {

class ClonePoint;

// Whether a destination partition may receive the source's current volume,
// and why not.
struct PartitionChoice {
    bool selectable = true;
    bool holdsImage = false;
    std::uint32_t reason = 0;
};
struct DestinationChecks {
    std::vector<PartitionChoice> rows;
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

// The destination's partitions offered for the source's current volume: a
// NEW row made in the free space where it fits, and what each row may take
// (for a source, every row). The NEW row stays until dropNew.
struct PartitionOffer {
    PartitionOffer(ClonePoint& source, ClonePoint* destination, bool forDestination, bool fullCheck);
    void dropNew();

    ClonePoint& source;
    ClonePoint* destination;
    // The NEW row's entry, -1 for none.
    int newIndex = -1;
    DestinationChecks checks;
};

// Preserve (true, the disposition kept), Delete (true) or Cancel (false) of
// the image on a chosen destination; the question's body names the disk or
// the partition. A batch run, and a run nobody can be asked in, preserves.
bool imageDispositionAccepted(std::uint32_t bodyId);

// The partitions the switches name marked in the selection (the source's
// and, for a partition capture, its list); an invalid number raises.
void markNamedPartitions(ClonePoint& imagePoint, ImageDriveRecord& record, ImageDriveRecord& marked);

// The 1-based partition the switches name, checked as the picker checks its
// rows (raised when refused); 0 when the image's disposition was cancelled.
int chooseNamedPartition(ClonePoint& source, ClonePoint* destination, bool forDestination);

} // namespace Tovra
