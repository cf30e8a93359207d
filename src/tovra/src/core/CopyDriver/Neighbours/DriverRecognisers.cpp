#include "tovra/src/core/CopyDriver/Neighbours/DriverRecognisers.h"

#include "Core/Trace.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/Fat/Driver/DcFat.h"
#include "tovra/src/core/Ntfs/Driver/DcNtfs.h"

namespace Tovra {

bool driverAccepts(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                   ImagePartitionRecord& entry, int side)
{
    Core::TraceScope scope("driverAccepts");
    if (kind == CopyDriverKind::Fat)
        return DcFat(&source, &destination, nullptr).canClone(drive, entry, side);
    if (kind == CopyDriverKind::Ntfs)
        return Ntfs::DcNtfs(&source, &destination, nullptr).canClone(drive, entry, side);
    return false;
}

bool driverChecks(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                  ImagePartitionRecord& entry, int side)
{
    Core::TraceScope scope("driverChecks");
    if (kind == CopyDriverKind::Fat)
        return DcFat(&source, &destination, nullptr).CheckFatPartition(drive, side, entry);
    if (kind == CopyDriverKind::Ntfs) {
        Ntfs::DcNtfs driver(&source, &destination, nullptr);
        return driver.canClone(drive, entry, side) &&
               driver.CheckNTFSPartition(drive, entry, side, source.get(Utilities::Keys::kFullCheck));
    }
    return false;
}

std::string driverVolumeLabel(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination,
                              ImageDriveRecord& drive, ImagePartitionRecord& entry, int side)
{
    if (kind == CopyDriverKind::Fat)
        return DcFat(&source, &destination, nullptr).GetFatPartName(drive, side, entry);
    if (kind == CopyDriverKind::Ntfs)
        return Ntfs::DcNtfs(&source, &destination, nullptr)
            .getVolumeLabel(entry, drive, side, source.get(Utilities::Keys::kFullCheck));
    return {};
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
