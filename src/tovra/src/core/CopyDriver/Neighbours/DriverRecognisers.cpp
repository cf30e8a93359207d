#include "tovra/src/core/CopyDriver/Neighbours/DriverRecognisers.h"

#include "Core/Trace.h"
#include "tovra/src/core/CopyDriver/DcFat.h"
#include "tovra/src/core/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/Ntfs/Volume/NtfsVolumeInfo.h"
#include "tovra/src/core/Switches/Groups/NtfsEngineState.h"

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
    // The NTFS driver's canClone puts the volume's used sectors into the entry.
    if (kind == CopyDriverKind::Ntfs)
        return Ntfs::DcNtfs(&source, &destination, nullptr).canClone(drive, entry, side);
    return false;
}

std::string driverVolumeLabel(CopyDriverKind kind, ClonePoint& source, ClonePoint& destination,
                              ImageDriveRecord& drive, ImagePartitionRecord& entry, int side)
{
    if (kind == CopyDriverKind::Fat)
        return DcFat(&source, &destination, nullptr).GetFatPartName(drive, side, entry);
    if (kind == CopyDriverKind::Ntfs) {
        Ntfs::DcNtfs driver(&source, &destination, nullptr);
        if (!driver.canClone(drive, entry, side))
            return {};
        if (const Ntfs::NtfsVolumeInfo* vol = driver.findVolume(Ntfs::DcNtfs::makeKey(drive, side, entry)))
            return std::string(vol->volumeLabel.data());
    }
    return {};
}

bool ntfsCopiesExact(ClonePoint&, ImageDriveRecord& drive, std::size_t index)
{
    return index < drive.partitions.size() && (drive.partitions[index].gflags & Ntfs::CF_NTFS) != 0 &&
           ntfsEngineOptions().ntfsExactLayout;
}

} // namespace Tovra
