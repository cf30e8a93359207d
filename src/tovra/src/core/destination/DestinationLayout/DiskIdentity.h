// The Windows identity of a destination disk: its NT disk signature, the
// Windows numbers of its partitions and the update sets of the
// boot-configuration updater.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "Utilities/Properties/PropertySet.h"

#include <cstdint>
#include <functional>

namespace Tovra {

namespace Disk {
class VolumeContainer;
class VolumeContainerManager;
}

class ClonePoint;

std::uint32_t chooseDiskSignature(ClonePoint& source, ClonePoint& destination, std::uint32_t signature);
// A fresh signature: not 0, not avoid and no NT id of a known container,
// unless 32 draws all collide.
std::uint32_t generateNewDiskId(std::uint32_t avoid);
std::uint32_t readExistingDiskId(Disk::VolumeContainer& container);
bool updateWindowsDiskId(int disk, std::uint32_t id);
bool updateWindowsDiskId(Disk::VolumeContainerManager& containers, int disk, std::uint32_t id);
// side 0 source, 1 destination; -1 when the order is not in the table.
int windowsPartitionNumber(ClonePoint& source, ClonePoint& destination, int side, std::uint32_t order);
Utilities::PropertySet diskPropertiesWithNtId(const ImageDriveRecord& record);
Utilities::PropertySet buildWindowsDiskConfig(ClonePoint& source, ClonePoint& destination);
// Empty: nothing to update.
Utilities::PropertySet buildWindowsPartitionConfig(ClonePoint& source, ClonePoint& destination);

// The random source of generateNewDiskId (tests); null puts the system's back.
void setDiskIdRandomSource(std::function<std::uint32_t()> draw);

} // namespace Tovra
