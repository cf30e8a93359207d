// The BIOS system id of a destination partition from its source and its new size.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

namespace Tovra {

class ClonePoint;

void CalcDestSystemId(ClonePoint& point, ClonePoint& geometry, ImagePartitionRecord& destination,
                      const ImagePartitionRecord& source);
void AssignDestProperties(ClonePoint& point, ClonePoint& geometry, ImagePartitionRecord& destination,
                          const ImagePartitionRecord& source);
void set_dst_system_ids(ClonePoint& source, ClonePoint& destination);

} // namespace Tovra
