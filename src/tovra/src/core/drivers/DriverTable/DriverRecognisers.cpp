/*
 * Answers the layout code's questions about one partition by putting them to rows of the driver
 * table, or to a DcNtfs made for the single call. driverAccepts writes the answer's marks onto the
 * entry, so driverResizes and driverKeepsDiskSizes, which ask through it, can change the entry as
 * well. checkWithDrivers lets the first taking row count the partition, then looks for a second
 * taker and undoes the count if that ends in an exception.
 */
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
    // Applied before the verdict is looked at, so the marks of a declining answer reach the entry
    // too.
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
    // Both copies are taken before the first check, because the checks write into the originals.
    const ImagePartitionRecord before = entry;
    const std::uint64_t estimate = record.estimatedUsed;
    std::size_t taker = 0;
    while (taker < rows.size() && !rows[taker].check(source, destination, record, entry, side))
        ++taker;
    if (taker == rows.size())
        return false;
    if (side != 0)
        return true;
    // The rows after the taker are asked too (those before it declined in
    // their checks), about the entry as it came; a partition two take is
    // refused and left as it came. A copy of the entry would not carry its
    // volume: the entry is asked with its marks put back meanwhile.
    std::size_t index = 0;
    // Found by address, only to number the partition in a refusal. An entry that is not an element
    // of record.partitions leaves index at the list's size.
    while (index < record.partitions.size() && &record.partitions[index] != &entry)
        ++index;
    const std::uint64_t checkedFlags = entry.gflags;
    const std::uint8_t checkedId = entry.systemId;
    // The taker's check may have changed the flags or the type, and the later rows decide by them.
    entry.gflags = before.gflags;
    entry.systemId = before.systemId;
    // Receives the marks claimingRow hands out, so the later rows' answers do not end up on the
    // real entry.
    ImagePartitionRecord answers;
    try {
        claimingRow(rows.subspan(taker), answers, index + 1, [&](const CopyDriverRow& row) {
            // The taker has already run its check. A fixed yes keeps it in the count of takers
            // without probing it again.
            if (&row == &rows[taker])
                return DriverAnswer{.takes = true};
            return row.probe(source, destination, record, entry, side);
        });
    } catch (...) {
        // Reached for any exception, a failing probe as well as the refusal.
        entry.gflags = before.gflags;
        entry.sectorsUsed = before.sectorsUsed;
        entry.systemId = before.systemId;
        entry.bootable = before.bootable;
        record.estimatedUsed = estimate;
        throw;
    }
    // Only these two were put back for the questions. The used sectors and the estimate still
    // stand as the check left them.
    entry.gflags = checkedFlags;
    entry.systemId = checkedId;
    return true;
}

bool driverResizes(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, ImagePartitionRecord& entry)
{
    for (const CopyDriverRow& row : copyDriverRows()) {
        if (row.ofType != nullptr && !row.ofType(entry))
            continue;
        // Settled by type alone: no driver is asked and the entry's marks stay untouched.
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
    // Made without destination or engine, so it serves only questions about the source.
    return Ntfs::DcNtfs(&source, nullptr, nullptr).canCloneExact(drive, index, fullCheck);
}

std::int64_t ntfsContiguousRunNeed(ClonePoint& source, ImageDriveRecord& drive, std::size_t index)
{
    return Ntfs::DcNtfs(&source, nullptr, nullptr).contiguousRunNeed(drive, index);
}

} // namespace Tovra
