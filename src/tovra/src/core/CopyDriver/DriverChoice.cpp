#include "tovra/src/core/CopyDriver/DriverChoice.h"

#include "Core/Trace.h"
#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/CopyDriver/DcFat.h"
#include "tovra/src/core/ImageFile/TovImage.h"
#include "tovra/src/core/ImageLayout/ImageLayout.h"
#include "tovra/src/core/Ntfs/Driver/DcNtfs.h"

namespace Tovra {

std::shared_ptr<CloneInterface> chooseFileSystemDriver(TovraClonerImpl& engine, ClonePoint& source,
                                                       ClonePoint& destination)
{
    Core::TraceScope scope("chooseFileSystemDriver");
    ImageDriveRecord& drive = source.getDriveRecord();
    const std::size_t index = source.getCurrentVolume();
    if (index >= drive.partitions.size())
        return nullptr;
    // An NTFS partition reads its own header.
    auto ntfs = std::make_shared<Ntfs::DcNtfs>(&source, &destination, &engine);
    if (ntfs->canClone(drive, drive.partitions[index], 0))
        return ntfs;
    auto fat = std::make_shared<DcFat>(&source, &destination, &engine);
    if (!fat->canClone(drive, drive.partitions[index], 0))
        return nullptr;
    const std::int32_t option = source.getTransferOption();
    auto* image = dynamic_cast<TovImage_11*>(&source);
    if (image != nullptr && (isImageRestoreOption(option) || isImageCheckOption(option)) &&
        source.getBool("Tovra::readDumpHeader", true)) {
        if (image->ReadDumpHeader(kHeaderFatPartition) != 0)
            return nullptr;
        source.setBool("Tovra::readDumpHeader", false);
    }
    return fat;
}

} // namespace Tovra
