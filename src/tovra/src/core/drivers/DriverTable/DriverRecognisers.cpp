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

bool checkWithDrivers(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record,
                      ImagePartitionRecord& entry, int side)
{
    Core::TraceScope scope("checkWithDrivers");
    const std::span<const CopyDriverRow> rows = copyDriverRows();
    if (side == 0) {
        std::size_t index = 0;
        while (index < record.partitions.size() && &record.partitions[index] != &entry)
            ++index;
        // The probes' answers go on a copy: the checks below mark the entry.
        ImagePartitionRecord asked = entry;
        claimingRow(rows, asked, index + 1, [&](const CopyDriverRow& row) {
            return row.probe(source, destination, record, entry, side);
        });
    }
    for (const CopyDriverRow& row : rows)
        if (row.check(source, destination, record, entry, side))
            return true;
    return false;
}

bool driverResizes(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, ImagePartitionRecord& entry)
{
    for (const CopyDriverRow& row : copyDriverRows()) {
        if (row.ofType != nullptr && !row.ofType(entry))
            continue;
        if (row.sizeRule == SizeRule::ResizesByType)
            return true;
        if (row.sizeRule == SizeRule::Resizes && driverAccepts(row.kind, source, destination, record, entry, 0))
            return true;
    }
    return false;
}

bool driverKeepsDiskSizes(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record,
                          ImagePartitionRecord& entry)
{
    for (const CopyDriverRow& row : copyDriverRows())
        if (row.sizeRule == SizeRule::KeepsDiskSizes && (row.ofType == nullptr || row.ofType(entry)) &&
            driverAccepts(row.kind, source, destination, record, entry, 0))
            return true;
    return false;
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
