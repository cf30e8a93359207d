// What the layout code asks the copy drivers of one partition: whether its
// size may change, and the volume name it is shown by.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstddef>

namespace Tovra {

class ClonePoint;

// Whether a file-level driver copies the entry, so that its destination size
// may differ from the source's.
bool canResizePartition(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, std::size_t index,
                        bool fullCheck);
// Whether the destination takes the source's size whatever the size codes
// say: a sector copy, a partition no file-level driver copies, -SZEE or an
// image of every partition.
bool keepsSourceSize(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, std::size_t index,
                     bool fullCheck);
bool IsVariableSizePartition(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, std::size_t index,
                             bool fullCheck);

// The stored volume name, else the label the NTFS or FAT driver reads.
void GetPartName(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                 ImagePartitionRecord& entry, char* buffer, std::size_t size, bool fullCheck);

} // namespace Tovra
