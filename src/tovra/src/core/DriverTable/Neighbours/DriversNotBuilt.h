// The XFS copy driver is not built yet: its row takes no
// partition (the sector copy does), makes no driver and knows no label.
#pragma once

#include "tovra/src/core/CopyDriver/CloneInterface.h"

#include <memory>
#include <string>

namespace Tovra {

class ClonePoint;
class CloneEngineCalls;

DriverAnswer probeNoDriver(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                           const ImagePartitionRecord& entry, int side);
std::shared_ptr<CloneInterface> makeNoDriver(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner);
bool checkNoDriver(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
                   int side);
std::string labelNoDriver(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                          ImagePartitionRecord& entry, int side);

} // namespace Tovra
