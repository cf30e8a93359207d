// What a copy routine does to the destination disk around its layout: the
// layout pass, BitLocker volumes cleared, the GPT of a disk that becomes MBR
// removed, and the destination's partitions kept in the source's order.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>
#include <vector>

namespace Tovra {

class ClonePoint;

// An entry that stands for the whole disk (a raw image) is copied through
// the disk's own node.
void linkWholeDiskEntry(ClonePoint& point);

// Sorts the source into disk order and gives the destination the table its
// gate planned (the destination's present partitions are given back); a
// source whose partitions are not the ones planned raises. Nothing is
// written.
std::vector<ImagePartitionRecord> planDiskLayout(ClonePoint& source, ClonePoint& destination);
// The layout pass itself, as planDiskLayout without a plan: for a trial of
// another layout (the MBR table kept where the conversion does not fit).
// Raises when the destination is too small.
std::vector<ImagePartitionRecord> computeDiskLayout(ClonePoint& source, ClonePoint& destination);

// Writes the planned layout and puts the destination's entries back into
// the source's order, so entry i receives source partition i.
bool writeDiskLayout(ClonePoint& source, ClonePoint& destination);

// Each of the volumes (or the one starting at offset; -1 for all) whose
// first sector shows a BitLocker volume gets that sector zeroed. Only after
// the user has confirmed, with the locks held. True when one was found.
bool hasBitLockerVolume(ClonePoint& destination, const std::vector<ImagePartitionRecord>& volumes,
                        std::int64_t offset);

// With "Tovra::BadClusterIdentify": the bad clusters of the destination's
// volumes (only the one starting at partitionStart; -1 for all) as the
// destination's bad sectors.
void collectDestinationBadClusters(ClonePoint& destination, std::int64_t partitionStart);

// The first sector of the volume starting at firstSector is zeroed: the
// file system it held is no longer found there. The volume stays.
void clearVolumeStart(ClonePoint& destination, std::int64_t firstSector);

// The primary and the backup GPT (headers and entry arrays, at the disk's
// own sector size) that lie outside the partitions of the disk's new MBR are
// zeroed. Answers whether a GPT header was found.
bool removeGptStructures(ClonePoint& destination);

} // namespace Tovra
