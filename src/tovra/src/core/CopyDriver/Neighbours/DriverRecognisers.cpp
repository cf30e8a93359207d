#include "tovra/src/core/CopyDriver/Neighbours/DriverRecognisers.h"

#include "Core/Trace.h"

namespace Tovra {

bool driverAccepts(CopyDriverKind, ClonePoint&, ClonePoint&, ImageDriveRecord&, ImagePartitionRecord&, int)
{
    Core::TraceScope scope("driverAccepts");
    return false;
}

std::string driverVolumeLabel(CopyDriverKind, ClonePoint&, ClonePoint&, ImageDriveRecord&, ImagePartitionRecord&,
                              int)
{
    return {};
}

bool ntfsCopiesExact(ClonePoint&, ImageDriveRecord&, std::size_t)
{
    return false;
}

} // namespace Tovra
