#include "tovra/src/core/drivers/DriverTable/DriverRecognisers.h"

#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"

namespace Tovra {

bool driverAccepts(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                   ImagePartitionRecord& entry, int side)
{
    Core::TraceScope scope("driverAccepts");
    const DriverAnswer answer = copyDriverRow(kind).probe(source, destination, drive, entry, side);
    answer.applyTo(entry);
    return answer.takes;
}

bool driverChecks(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                  ImagePartitionRecord& entry, int side)
{
    Core::TraceScope scope("driverChecks");
    return copyDriverRow(kind).check(source, destination, drive, entry, side);
}

std::string driverVolumeLabel(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination,
                              ImageDriveRecord& drive, ImagePartitionRecord& entry, int side)
{
    return copyDriverRow(kind).label(source, destination, drive, entry, side);
}

bool ntfsCopiesExact(ClonePoint& source, ImageDriveRecord& drive, std::size_t index, bool fullCheck)
{
    return Ntfs::DcNtfs(&source, nullptr, nullptr).canCloneExact(drive, index, fullCheck);
}

std::int64_t ntfsContiguousRunNeed(ClonePoint& source, ImageDriveRecord& drive, std::size_t index)
{
    return Ntfs::DcNtfs(&source, nullptr, nullptr).contiguousRunNeed(drive, index);
}

} // namespace Tovra
