#include "tovra/src/core/CopyDriver/Neighbours/DriverRecognisers.h"

#include "Core/Trace.h"
#include "tovra/src/core/CopyDriver/DcFat.h"

namespace Tovra {

bool driverAccepts(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                   ImagePartitionRecord& entry, int side)
{
    Core::TraceScope scope("driverAccepts");
    if (kind == CopyDriverKind::Fat)
        return DcFat(&source, &destination, nullptr).canClone(drive, entry, side);
    return false;
}

bool driverChecks(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                  ImagePartitionRecord& entry, int side)
{
    Core::TraceScope scope("driverChecks");
    if (kind == CopyDriverKind::Fat)
        return DcFat(&source, &destination, nullptr).CheckFatPartition(drive, side, entry);
    return false;
}

std::string driverVolumeLabel(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination,
                              ImageDriveRecord& drive, ImagePartitionRecord& entry, int side)
{
    if (kind == CopyDriverKind::Fat)
        return DcFat(&source, &destination, nullptr).GetFatPartName(drive, side, entry);
    return {};
}

bool ntfsCopiesExact(ClonePoint&, ImageDriveRecord&, std::size_t)
{
    return false;
}

} // namespace Tovra
