#include "tovra/src/core/DriverTable/Neighbours/DriversNotBuilt.h"

namespace Tovra {

DriverAnswer probeNoDriver(ClonePoint&, ClonePoint&, ImageDriveRecord&, const ImagePartitionRecord&, int)
{
    return {};
}

std::shared_ptr<CloneInterface> makeNoDriver(ClonePoint*, ClonePoint*, CloneEngineCalls*)
{
    return nullptr;
}

bool checkNoDriver(ClonePoint&, ClonePoint&, ImageDriveRecord&, ImagePartitionRecord&, int)
{
    return false;
}

std::string labelNoDriver(ClonePoint&, ClonePoint&, ImageDriveRecord&, ImagePartitionRecord&, int)
{
    return {};
}

} // namespace Tovra
