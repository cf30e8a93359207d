#include "tovra/src/core/operations/CopyOperations/PostCopy.h"

#include "Core/Trace.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/operations/CopyOperations/DestinationPreparation.h"
#include "tovra/src/core/operations/CopyOperations/OsVolumesDiskGuard.h"
#include "tovra/src/core/operations/CopyOperations/SourceChecks.h"
#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/destination/DestinationLayout/LayoutWriter.h"
#include "tovra/src/core/destination/DestinationLayout/LvmVolumeGroupLayout.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/destination/DestinationLayout/SystemIds.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/destination/FilePreservation/AgentFiles.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

namespace Tovra {

namespace {

bool onOsVolumesDisk(ClonePoint& point)
{
    return getOsVolumesDisk() && point.getDriveRecord().drive == kOsVolumesDiskNumber;
}

// The NTFS driver's work after the restore of each partition it copies.
void performPostCopyNtfs(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination,
                         std::size_t sourceIndex, std::size_t destinationIndex)
{
    ImageDriveRecord& record = source.getDriveRecord();
    if (sourceIndex >= record.partitions.size())
        return;
    Ntfs::DcNtfs driver(&source, &destination, &engine);
    if (driver.canClone(record, record.partitions[sourceIndex], 0))
        driver.performPostCopyNTFSPartitionOperations(destination, sourceIndex, destinationIndex);
}

} // namespace

void prepareDestinationPartition(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("prepareDestinationPartition");
    if (!isImageRestoreOption(source.getTransferOption()) &&
        (onOsVolumesDisk(source) || onOsVolumesDisk(destination) ||
         source.getDriveRecord().drive == destination.getDriveRecord().drive))
        return;
    OsVolumesDiskGuard guard(source, destination);
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::size_t index = destination.getCurrentVolume();
    if (index >= to.partitions.size() || to.partitions[index].sectorCount <= 0)
        return;
    clearVolumeStart(destination, to.partitions[index].firstSector);
}

void setupDestinationPartition(ClonePoint& source, ClonePoint& destination, bool addPartition)
{
    Core::TraceScope scope("setupDestinationPartition");
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::size_t index = destination.getCurrentVolume();
    if (addPartition) {
        Disk::VolumeContainerManager* containers = volumeContainerService();
        const Disk::VolumeContainerPtr container =
            containers == nullptr ? Disk::VolumeContainerPtr{}
            : index < to.partitions.size() && isLvmPartitionHandled(to.partitions[index])
                ? getContainerForVolume(source, destination, index)
                : containers->findPrimaryContainer(to.drive);
        if (!container || index >= to.partitions.size())
            raiseSystemError(static_cast<int>(ERROR_PRIMARY_PARTITION_NOT_FOUND));
        // A disk of the peer is told of the write around it.
        const bool peer = isRemoteDrive(to);
        if (peer)
            prepareDiskForExternalFormat(destination);
        CreatePartitionType(source, destination, *container, true, index, false);
        if (peer)
            finishDiskExternalFormat(destination);
        return;
    }
    // The boot partition of a disk whose boot code comes from the saved file
    // keeps its type.
    if (!mbrFilePath.empty() && index < to.partitions.size() &&
        prt_is_VIRIRIZUZ(source, destination, to, 1, to.partitions[index], false))
        return;
    // A FAT32 that the copy makes FAT16 (a small one on 4096-byte sectors)
    // is typed as a disk restore types it. A FAT16 put into a FAT32
    // partition keeps that type: the driver makes it FAT32 there.
    const std::size_t from = source.getCurrentVolume();
    if (index < to.partitions.size() && from < source.getPartitionCount()) {
        ImagePartitionRecord& entry = to.partitions[index];
        const ImagePartitionRecord& copied = source.getPartition(from);
        ImagePartitionRecord made = entry;
        if (IsFat32(entry.systemId) && IsFat32(copied.systemId)) {
            CalcDestSystemId(source, destination, made, copied);
            if (IsFat(made.systemId) && !IsFat32(made.systemId))
                entry.systemId = made.systemId;
        }
    }
    UpdatePartitionType(source, destination);
}

void performPostCopyDiskOperations(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("performPostCopyDiskOperations");
    for (std::size_t i = 0; i < source.getPartitionCount(); ++i)
        performPostCopyNtfs(engine, source, destination, i, i);
    fixTovraUSBMbrGeometry(source, destination);
}

void performPostCopyPartitionOperations(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination,
                                        std::size_t sourceIndex, std::size_t destinationIndex)
{
    Core::TraceScope scope("performPostCopyPartitionOperations");
    performPostCopyNtfs(engine, source, destination, sourceIndex, destinationIndex);
}

void carryConsoleAgentFiles()
{
    Core::TraceScope scope("carryConsoleAgentFiles");
    if (settingsStore().get(Utilities::Keys::kRunFromConsole))
        AgentFiles().installAgentFiles();
}

} // namespace Tovra
