#include "tovra/src/core/drivers/DriverTable/DriverChoice.h"

#include "Core/Trace.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/CopyDriver/DcExt.h"
#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"
#include "tovra/src/core/drivers/Fat/Driver/DcFat.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/Xfs/DcXfs.h"

namespace Tovra {

namespace {

struct Candidate {
    const CopyDriverRow* row = nullptr;
    std::shared_ptr<CloneInterface> driver;
};

// The first of rows whose driver, made with the engine, takes the current
// partition; its marks go on the entry. Nothing is read from an image here.
Candidate candidateDriver(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination,
                          std::span<const CopyDriverRow> rows)
{
    ImageDriveRecord& drive = source.getDriveRecord();
    const std::size_t index = source.getCurrentVolume();
    if (index >= drive.partitions.size())
        return {};
    for (const CopyDriverRow& row : rows) {
        std::shared_ptr<CloneInterface> driver = row.make(&source, &destination, &engine);
        if (!driver)
            continue;
        ImagePartitionRecord& entry = drive.partitions[index];
        const DriverAnswer answer = driver->probe(drive, entry, 0);
        answer.applyTo(entry);
        if (answer.takes)
            return {&row, driver};
    }
    return {};
}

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
    if (image->ReadDumpHeader(*row.restoreHeader) != 0)
        return false;
    source.set(Utilities::Keys::kReadDumpHeader, false);
    return true;
}

// The driver that takes the current partition when it is of kind; else null.
std::shared_ptr<CloneInterface> driverOfKindTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination,
                                                  CopyDriverKind kind)
{
    const Candidate candidate = candidateDriver(engine, source, destination, copyDriverRows());
    if (candidate.row == nullptr || candidate.row->kind != kind)
        return nullptr;
    return candidate.driver;
}

// A disk or partition copy of an XFS partition by its used blocks, where
// the destination takes them; else the sector copy's.
std::shared_ptr<CloneInterface> usedBlockXfsDriver(CloneEngineCalls& engine, ClonePoint& source,
                                                   ClonePoint& destination)
{
    const TransferOption option = source.getTransferOption();
    if (option != OPTION_DISK_TO_DISK && option != OPTION_PART_TO_PART)
        return nullptr;
    auto driver = std::make_shared<Xfs::DcXfs>(&source, &destination, &engine);
    return driver->takesUsedBlockCopy() ? driver : nullptr;
}

} // namespace

std::shared_ptr<CloneInterface> smartImageDriver(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    const std::size_t index = source.getCurrentVolume();
    if (!isImageRestoreOption(source.getTransferOption()) || index >= source.getPartitionCount() ||
        (source.getPartition(index).gflags & CF_XFS_SMART) == 0)
        return nullptr;
    return std::make_shared<Xfs::DcXfs>(&source, &destination, &engine);
}

std::shared_ptr<CloneInterface> chooseFileSystemDriver(CloneEngineCalls& engine, ClonePoint& source,
                                                       ClonePoint& destination)
{
    Core::TraceScope scope("chooseFileSystemDriver");
    std::span<const CopyDriverRow> rows = copyDriverRows();
    for (;;) {
        const Candidate candidate = candidateDriver(engine, source, destination, rows);
        if (!candidate.driver)
            return usedBlockXfsDriver(engine, source, destination);
        if (headerConfirms(*candidate.row, source))
            return candidate.driver;
        rows = rows.subspan(static_cast<std::size_t>(candidate.row - rows.data()) + 1);
    }
}

bool fileSystemDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("fileSystemDriverTakes");
    return candidateDriver(engine, source, destination, copyDriverRows()).driver != nullptr;
}

std::shared_ptr<DcFat> fatDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("fatDriverTakes");
    return std::static_pointer_cast<DcFat>(driverOfKindTakes(engine, source, destination, CopyDriverKind::Fat));
}

std::shared_ptr<DcExt> extDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("extDriverTakes");
    return std::static_pointer_cast<DcExt>(driverOfKindTakes(engine, source, destination, CopyDriverKind::Ext));
}

std::shared_ptr<Ntfs::DcNtfs> ntfsDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("ntfsDriverTakes");
    return std::static_pointer_cast<Ntfs::DcNtfs>(driverOfKindTakes(engine, source, destination, CopyDriverKind::Ntfs));
}

} // namespace Tovra
