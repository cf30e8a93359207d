// What the layout code uses of logical volumes. The layout does not rebuild
// volume groups yet: no entry is handled as a logical volume, so physical
// volumes are copied as they stand.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>
#include <string>

namespace Tovra {

class ClonePoint;

inline constexpr std::int64_t kDefaultLvmExtentSize = 8192;

bool isLvmPartitionHandled(const ImagePartitionRecord& entry);
std::string LvmVgName(const ImagePartitionRecord& entry);
std::int64_t LvmExtentSize(const ImageDriveRecord& source, const ImageDriveRecord& destination, std::size_t index);
// Whether LVM volume groups can be read and written on this machine.
bool lvmSupportPresent();

} // namespace Tovra
