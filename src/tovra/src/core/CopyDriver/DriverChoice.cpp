#include "tovra/src/core/CopyDriver/DriverChoice.h"

#include "Core/Trace.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/Fat/Driver/DcFat.h"
#include "tovra/src/core/ImageFile/TovImage.h"
#include "tovra/src/core/ImageLayout/ImageLayout.h"
#include "tovra/src/core/Ntfs/Driver/DcNtfs.h"

namespace Tovra {

namespace {

// The driver whose record test takes the current partition; nothing is read
// from an image here.
std::shared_ptr<CloneInterface> candidateDriver(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination,
                                                bool& fat)
{
    ImageDriveRecord& drive = source.getDriveRecord();
    const std::size_t index = source.getCurrentVolume();
    fat = false;
    if (index >= drive.partitions.size())
        return nullptr;
    auto ntfs = std::make_shared<Ntfs::DcNtfs>(&source, &destination, &engine);
    if (ntfs->canClone(drive, drive.partitions[index], 0))
        return ntfs;
    auto driver = std::make_shared<DcFat>(&source, &destination, &engine);
    if (!driver->canClone(drive, drive.partitions[index], 0))
        return nullptr;
    fat = true;
    return driver;
}

} // namespace

std::shared_ptr<CloneInterface> chooseFileSystemDriver(CloneEngineCalls& engine, ClonePoint& source,
                                                       ClonePoint& destination)
{
    Core::TraceScope scope("chooseFileSystemDriver");
    bool fat = false;
    std::shared_ptr<CloneInterface> driver = candidateDriver(engine, source, destination, fat);
    if (!driver || !fat)
        return driver;
    const std::int32_t option = source.getTransferOption();
    auto* image = dynamic_cast<TovImage_11*>(&source);
    if (image != nullptr && (isImageRestoreOption(option) || isImageCheckOption(option)) &&
        source.get(Utilities::Keys::kReadDumpHeader)) {
        if (image->ReadDumpHeader(kHeaderFatPartition) != 0)
            return nullptr;
        source.set(Utilities::Keys::kReadDumpHeader, false);
    }
    return driver;
}

bool fileSystemDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("fileSystemDriverTakes");
    bool fat = false;
    return candidateDriver(engine, source, destination, fat) != nullptr;
}

std::shared_ptr<DcFat> fatDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("fatDriverTakes");
    bool fat = false;
    std::shared_ptr<CloneInterface> driver = candidateDriver(engine, source, destination, fat);
    return fat ? std::static_pointer_cast<DcFat>(driver) : nullptr;
}

} // namespace Tovra
