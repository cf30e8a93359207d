/*
 * Picks the copy driver for the source's current partition from its record and, where an image is
 * read, from its header. chooseFileSystemDriver gets the taker from fileSystemDriverFor, has
 * headerConfirms test it against the image, and otherwise falls back on untakenCopy.
 * fileSystemDriverTakes stops after the record test. smartImageDriver stands apart: it goes by the
 * partition's flags and probes nothing.
 */
#include "tovra/src/core/drivers/DriverTable/DriverChoice.h"

#include "Core/Trace.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"

#include <vector>

namespace Tovra {

namespace {

// A restore or image check reads the row's partition header, unless it is
// read already; a header of another type is left for the next reader.
bool headerConfirms(const CopyDriverRow& row, ClonePoint& source)
{
    if (!row.restoreHeader)
        return true;
    const TransferOption option = source.getTransferOption();
    auto* image = dynamic_cast<TovImage_11*>(&source);
    if (image == nullptr || !(isImageRestoreOption(option) || isImageCheckOption(option)) ||
        !source.get(Utilities::Keys::kReadDumpHeader))
        return true;
    // A result other than 0 means the header is not this row's. The setting then stays on, so the
    // next reader still knows a header is waiting.
    if (image->ReadDumpHeader(*row.restoreHeader) != 0)
        return false;
    // Turned off only after a match. DcExt::CopyLinuxPartition tests the same setting and would
    // otherwise look for a second header behind the one just read.
    source.set(Utilities::Keys::kReadDumpHeader, false);
    return true;
}

// A copy of the current partition that no row takes, by the first row
// that has one; else null.
std::shared_ptr<CloneInterface> untakenCopy(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    for (const CopyDriverRow& row : copyDriverRows())
        if (row.untakenCopy != nullptr)
            if (std::shared_ptr<CloneInterface> driver = row.untakenCopy(engine, source, destination))
                return driver;
    return nullptr;
}

} // namespace

TakingDriver fileSystemDriverFor(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("fileSystemDriverFor");
    ImageDriveRecord& drive = source.getDriveRecord();
    const std::size_t index = source.getCurrentVolume();
    if (index >= drive.partitions.size())
        return {};
    const std::span<const CopyDriverRow> rows = copyDriverRows();
    // One slot for each row, so the driver handed back is the very object that answered, with
    // whatever its probe gathered.
    std::vector<std::shared_ptr<CloneInterface>> drivers(rows.size());
    ImagePartitionRecord& entry = drive.partitions[index];
    const CopyDriverRow* row = claimingRow(rows, entry, index + 1, [&](const CopyDriverRow& asked) {
        // The slot comes from the row's address, which works only while claimingRow passes
        // references into rows and not copies: the third row lands in slot 2.
        std::shared_ptr<CloneInterface>& driver = drivers[static_cast<std::size_t>(&asked - rows.data())];
        driver = asked.make(&source, &destination, &engine);
        // A row that makes no driver counts as declining.
        return driver ? driver->probe(drive, entry, 0) : DriverAnswer{};
    });
    if (row == nullptr)
        return {};
    return {row, drivers[static_cast<std::size_t>(row - rows.data())]};
}

std::shared_ptr<CloneInterface> smartImageDriver(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    const std::size_t index = source.getCurrentVolume();
    if (!isImageRestoreOption(source.getTransferOption()) || index >= source.getPartitionCount())
        return nullptr;
    const std::uint64_t gflags = source.getPartition(index).gflags;
    // Every bit of the row's flag must be set. With a flag of 6 and gflags of 2 the masked value
    // is 2, so the row is passed over.
    for (const CopyDriverRow& row : copyDriverRows())
        if (row.smartImageFlag != 0 && (gflags & row.smartImageFlag) == row.smartImageFlag)
            return row.make(&source, &destination, &engine);
    return nullptr;
}

std::shared_ptr<CloneInterface> chooseFileSystemDriver(CloneEngineCalls& engine, ClonePoint& source,
                                                       ClonePoint& destination)
{
    Core::TraceScope scope("chooseFileSystemDriver");
    const TakingDriver taking = fileSystemDriverFor(engine, source, destination);
    // The driver is tested first because row is null without one. A taker whose header is not
    // confirmed ends in the same fallback as no taker.
    if (taking.driver && headerConfirms(*taking.row, source))
        return taking.driver;
    return untakenCopy(engine, source, destination);
}

bool fileSystemDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("fileSystemDriverTakes");
    return fileSystemDriverFor(engine, source, destination).driver != nullptr;
}

} // namespace Tovra
