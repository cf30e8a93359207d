/*
 * Copies partitions from one point to another, singly or all in order, and holds the checks that
 * refuse a destination too small for them. CopyAllPartitions runs ProcessAllPartitions up to
 * twice, first to measure with the check pass set and then to copy; each round goes through
 * CopyPartition to copyCurrentPartition, which picks a driver and runs it. The partition meant
 * reaches the driver choice as the current volume of the two points, so callers set it first and a
 * scope object restores it. One GRUB and one LILO holder serve a whole run.
 */
#include "tovra/src/core/operations/CopyOperations/PartitionLoop.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/boot/MbrUpdate/BootTrackPlace.h"
#include "tovra/src/core/boot/MbrUpdate/MbrUpdate.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/DiskIdentity.h"
#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"
#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"
#include "tovra/src/core/drivers/DriverTable/DriverChoice.h"
#include "tovra/src/core/drivers/Grub/GrubHolder.h"
#include "tovra/src/core/drivers/Lilo/LiloHolder.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/drivers/RawCopy/DcCopyAll.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/images/ImageFile/PartitionIndex.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/operations/CopyOperations/DiskCacheScope.h"
#include "tovra/src/core/operations/CopyOperations/FatDataFit.h"
#include "tovra/src/core/operations/CopyOperations/SourceChecks.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataPropertyIds.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <vector>

namespace Tovra {

namespace {

// Both points' current volumes, put back when the copy of one partition ends.
class CurrentVolumesScope {
public:
    CurrentVolumesScope(ClonePoint& source, ClonePoint& destination)
        : source_(source), destination_(destination), sourceVolume_(source.getCurrentVolume()),
          destinationVolume_(destination.getCurrentVolume())
    {
    }
    ~CurrentVolumesScope()
    {
        source_.setCurrentVolume(sourceVolume_);
        destination_.setCurrentVolume(destinationVolume_);
    }
    CurrentVolumesScope(const CurrentVolumesScope&) = delete;
    CurrentVolumesScope& operator=(const CurrentVolumesScope&) = delete;

private:
    // Held by reference, so both points must outlive the scope.
    ClonePoint& source_;
    ClonePoint& destination_;
    std::uint32_t sourceVolume_;
    std::uint32_t destinationVolume_;
};

bool createsImage(const ClonePoint& source)
{
    return isImageCreateOption(source.getTransferOption());
}

// Source partition from onto destination partition to, unless it is copied
// sector by sector: the question to the driver that takes it, when one does.
template <typename Ask>
void askDriverThatTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, std::size_t from,
                        std::size_t to, Ask ask)
{
    // The range tests come first because getPartition(from) is read in the same condition. An
    // index out of range on either side ends the call quietly, without an error.
    if (from >= source.getPartitionCount() || to >= destination.getDriveRecord().partitions.size() ||
        (source.getPartition(from).gflags & CF_SECTOR_COPY) != 0)
        return;
    CurrentVolumesScope volumes(source, destination);
    source.setCurrentVolume(static_cast<std::uint32_t>(from));
    destination.setCurrentVolume(static_cast<std::uint32_t>(to));
    // The driver choice takes no index, so the two current volumes set above are its only way to
    // know which pair is meant. They stay set while ask runs, and the scope puts them back even
    // when ask throws a refusal.
    const TakingDriver taking = fileSystemDriverFor(engine, source, destination);
    if (taking.driver)
        ask(*taking.row, *taking.driver, from, to);
}

// The mouse pointer is hidden while a partition copies.
class MousePointerScope {
public:
    MousePointerScope() { getInterfaceCallback().hideMouse(); }
    ~MousePointerScope() { getInterfaceCallback().showMouse(); }
    MousePointerScope(const MousePointerScope&) = delete;
    MousePointerScope& operator=(const MousePointerScope&) = delete;
};

// The NTFS file-operation manager works on the copy's points while a
// partition copies; the points it had before come back at the end.
class FileOperationPointsScope {
public:
    FileOperationPointsScope(ClonePoint& source, ClonePoint& destination) : manager_(findNtfsFileOperationManager())
    {
        // Without a manager nothing is saved, and the destructor makes the same test, so both ends
        // do nothing.
        if (manager_ == nullptr)
            return;
        source_ = manager_->getSourcePoint();
        destination_ = manager_->getDestinationPoint();
        manager_->setSourcePoint(&source);
        manager_->setDestinationPoint(&destination);
    }
    ~FileOperationPointsScope()
    {
        if (manager_ == nullptr)
            return;
        manager_->setSourcePoint(source_);
        manager_->setDestinationPoint(destination_);
    }
    FileOperationPointsScope(const FileOperationPointsScope&) = delete;
    FileOperationPointsScope& operator=(const FileOperationPointsScope&) = delete;

private:
    NtfsFileOperationManager* manager_;
    ClonePoint* source_ = nullptr;
    ClonePoint* destination_ = nullptr;
};

// The disk of the table that holds the operation's image file, if any.
Disk::DiskDriveRef imageFileDrive(ClonePoint& source, ClonePoint& destination)
{
    // The source is looked at first; the first TovImage_11 that has a device decides the answer,
    // and a copy from disk to disk falls through to the empty reference.
    for (ClonePoint* point : {&source, &destination}) {
        if (dynamic_cast<TovImage_11*>(point) == nullptr || point->getDevice() == nullptr)
            continue;
        return getTovraDisk(point->getDevice()->GetDrive(point->getName()), false);
    }
    return {};
}

} // namespace

// The order of the tests is the priority: a smart image driver first, then the sector copy when
// the partition is marked for it, then a file system driver, and the sector copy again for
// whatever no driver takes. The source's current volume must already be set, as it selects the
// partition record.
std::shared_ptr<CloneInterface> chooseCopyDriver(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("chooseCopyDriver");
    source.set(Utilities::Keys::kReadDumpHeader, true);
    // Opened ahead of the first return, so the section is there whichever driver is picked.
    openCrc32ListSection(source, destination);
    if (std::shared_ptr<CloneInterface> driver = smartImageDriver(engine, source, destination))
        return driver;
    const ImagePartitionRecord& entry = source.getPartition(source.getCurrentVolume());
    // A partition marked for the sector copy is copied without a listener.
    if ((entry.gflags & CF_SECTOR_COPY) != 0)
        return std::make_shared<DcCopyAll>(&source, &destination, nullptr, forensicExtendedAreaSectors,
                                           FixupOS2BootMgrPartition);
    if (std::shared_ptr<CloneInterface> driver = chooseFileSystemDriver(engine, source, destination))
        return driver;
    // Unlike the marked sector copy above, this one is given the engine as its listener.
    return std::make_shared<DcCopyAll>(&source, &destination, &engine, forensicExtendedAreaSectors,
                                       FixupOS2BootMgrPartition);
}

// Covers the partitions that will be restored sector by sector, either because they are marked so
// or because no file system driver takes them. Those need a destination at least as large as the
// source partition, whatever part of it is in use.
void refuseSectorRestoreThatDoesNotFit(CloneEngineCalls& engine, ClonePoint& image, ClonePoint& destination,
                                       std::size_t from, std::size_t to)
{
    Core::TraceScope scope("refuseSectorRestoreThatDoesNotFit");
    if (layoutFlags().overrideSpaceChecks || from >= image.getPartitionCount() ||
        to >= destination.getDriveRecord().partitions.size())
        return;
    const ImagePartitionRecord& entry = image.getPartition(from);
    CurrentVolumesScope volumes(image, destination);
    image.setCurrentVolume(static_cast<std::uint32_t>(from));
    destination.setCurrentVolume(static_cast<std::uint32_t>(to));
    // A marked partition goes straight on to the size test; the drivers are asked only about an
    // unmarked one, and one that a driver takes is left to that driver's own check.
    if ((entry.gflags & CF_SECTOR_COPY) == 0 && fileSystemDriverTakes(engine, image, destination))
        return;
    // The two disks' sectors may differ in size.
    const std::int64_t destinationBytes =
        destination.getDriveRecord().partitions[to].sectorCount * bytesPerSectorOf(destination.getDriveRecord());
    // Compared in bytes, since sector counts alone would mislead: 1,000,000 sectors of 512 bytes
    // are 512,000,000 bytes, which 125,000 sectors of 4096 bytes hold exactly, while 124,999 give
    // 511,995,904 and are refused.
    const std::int64_t sourceBytes =
        entry.sectorCount * diskSectorSizeOf(image.getDriveRecord(), bytesPerSectorOf(destination.getDriveRecord()));
    // Equal sizes pass.
    if (destinationBytes < sourceBytes) {
        raiseUserError(static_cast<int>(MSG_DESTINATION_PARTITION_TOO_SMALL));
    }
}

void refusePartitionThatDoesNotFit(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination,
                                   std::size_t from, std::size_t to)
{
    Core::TraceScope scope("refusePartitionThatDoesNotFit");
    askDriverThatTakes(engine, source, destination, from, to,
                       [](const CopyDriverRow&, CloneInterface& driver, std::size_t i, std::size_t j) {
                           // The driver reports a misfit by raising an error; a plain return means
                           // that the partition may go on.
                           driver.refuseDestinationThatDoesNotFit(i, j);
                       });
}

void refusePartitionsThatDoNotFit(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("refusePartitionsThatDoNotFit");
    // Partitions are paired by position. When the destination has fewer, the extra source indexes
    // are passed over by the range test in askDriverThatTakes. The first misfit raises, so later
    // pairs are not looked at.
    for (std::size_t i = 0; i < source.getPartitionCount(); ++i)
        refusePartitionThatDoesNotFit(engine, source, destination, i, i);
}

void refuseFatRestoreThatDoesNotFit(CloneEngineCalls& engine, ClonePoint& image, ClonePoint& destination,
                                    std::size_t from, std::size_t to)
{
    Core::TraceScope scope("refuseFatRestoreThatDoesNotFit");
    auto* file = dynamic_cast<TovImage_11*>(&image);
    // The walk over the file data needs a TovImage_11; another kind of source returns here
    // unchecked.
    if (file == nullptr)
        return;
    askDriverThatTakes(engine, image, destination, from, to,
                       [&](const CopyDriverRow& row, CloneInterface&, std::size_t i, std::size_t j) {
                           // The driver itself is not used, only its row: the kind tells whether
                           // the FAT count applies to this pair.
                           if (row.kind == CopyDriverKind::Fat)
                               refuseFatDataThatDoesNotFit(*file, destination, i, j);
                       });
}

void copyCurrentPartition(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, GrubHolder& grub,
                          LiloHolder& lilo)
{
    // Taken by value, so the smart image test at the end sees the flags as they were before a
    // driver was chosen.
    const ImagePartitionRecord entry = source.getPartition(source.getCurrentVolume());
    // The drivers renumber BOOT.INI from these.
    ClonePoint::BootIniNumbers numbers;
    const std::vector<ImagePartitionRecord>& targets = destination.getDriveRecord().partitions;
    // With either volume outside its table the numbers keep their initial values, and they are
    // still handed to the destination below, so none are left over from the partition before.
    if (source.getCurrentVolume() < source.getPartitionCount() && destination.getCurrentVolume() < targets.size()) {
        numbers.source = windowsPartitionNumber(source, destination, 0, entry.order);
        numbers.destination =
            windowsPartitionNumber(source, destination, 1, targets[destination.getCurrentVolume()].order);
    }
    // Set before the driver is made and run, since the drivers read the numbers from the
    // destination.
    destination.setBootIniNumbers(numbers);
    std::shared_ptr<CloneInterface> driver = chooseCopyDriver(engine, source, destination);
    if (!driver)
        raiseSystemError(static_cast<int>(ERROR_UNKNOWN_VOLUME_TYPE));
    // Comparing with the whole mask asks for every bit of CF_SMART_IMAGE. The flag counts only in
    // a restore; while an image is being created, the same partition goes through clone.
    if ((entry.gflags & CF_SMART_IMAGE) == CF_SMART_IMAGE && isImageRestoreOption(source.getTransferOption()))
        driver->cloneSmart();
    else
        driver->clone(grub, lilo);
}

// The scopes nest: pointer and file-operation points are set for the whole call, the caches for
// the copy, and the current volumes only around the driver. They unwind in the reverse order, also
// when a driver throws or the user interrupts.
void CopyPartition(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, std::size_t sourceIndex,
                   std::size_t destinationIndex, GrubHolder& grub, LiloHolder& lilo)
{
    Core::TraceScope scope("CopyPartition");
    MousePointerScope pointer;
    FileOperationPointsScope points(source, destination);
    if (TovImage_11* image = dynamic_cast<TovImage_11*>(&source)) {
        const std::int64_t position = source.getPartition(sourceIndex).startPosition;
        // Jumps to the place that CopyAllPartitions stored when the image was made, which lets a
        // single partition be restored without reading those before it. A position of 0 means none
        // is stored, and reading goes on from where the image stands.
        if (position != 0)
            image->image().setTovPos(static_cast<std::uint64_t>(position));
    }
    // The measuring pass changes nothing on the screen here. For the drawing only the source's
    // current volume is moved, and it is put back before the caches are set up.
    if (!source.isCheckPass()) {
        CurrentVolumesScope volumes(source, destination);
        source.setCurrentVolume(static_cast<std::uint32_t>(sourceIndex));
        getInterfaceCallback().paintPartitionDetails(&source, &destination);
    }
    DiskCacheScope caches(partitionDrive(source, sourceIndex),
                          partitionDrive(destination, destination.getCurrentVolume()), DiskCacheScope::tableDrives(),
                          imageFileDrive(source, destination));
    {
        // The inner block makes the current volumes return to their earlier values before the
        // caches end.
        CurrentVolumesScope volumes(source, destination);
        source.setCurrentVolume(static_cast<std::uint32_t>(sourceIndex));
        destination.setCurrentVolume(static_cast<std::uint32_t>(destinationIndex));
        // The status line holds no message of the partition before.
        getInterfaceCallback().clearStatusMessage();
        copyCurrentPartition(engine, source, destination, grub, lilo);
    }
    // Reached only when the copy returned normally; an exception goes past it.
    caches.end();
}

void CopyPartition(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, std::size_t sourceIndex,
                   std::size_t destinationIndex)
{
    // New holders for this one partition, so nothing gathered from another partition is in them.
    // Callers that copy several use the overload that takes the holders.
    GrubHolder grub;
    LiloHolder lilo;
    CopyPartition(engine, source, destination, sourceIndex, destinationIndex, grub, lilo);
}

void ProcessAllPartitions(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, GrubHolder& grub,
                          LiloHolder& lilo)
{
    Core::TraceScope scope("ProcessAllPartitions");
    // Reset on each call, because the measuring pass runs this same loop and would otherwise leave
    // its count in the copy's progress.
    source.setProgressDone(0);
    destination.setProgressDone(0);
    const std::size_t count = source.getPartitionCount();
    for (std::size_t i = 0; i < count; ++i) {
        // Gives the user a chance to stop between partitions, before the next one is begun.
        userInterrupt();
        // Set here as well as in CopyPartition, which puts back the values it finds. After the
        // loop both points therefore stay on the last partition, index 2 of three.
        source.setCurrentVolume(static_cast<std::uint32_t>(i));
        destination.setCurrentVolume(static_cast<std::uint32_t>(i));
        CopyPartition(engine, source, destination, i, i, grub, lilo);
    }
}

void ProcessAllPartitions(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination)
{
    GrubHolder grub;
    LiloHolder lilo;
    ProcessAllPartitions(engine, source, destination, grub, lilo);
}

// Runs the optional measuring pass, writes the image's front matter when an image is made, copies
// the partitions, and then completes the image. Steps that belong to an image are all tied to one
// pointer, which is null for restores and disk copies.
void CopyAllPartitions(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, bool withMeasuringPass,
                       GrubHolder& grub, LiloHolder& lilo)
{
    Core::TraceScope scope("CopyAllPartitions");
    // Both conditions are needed: the operation creates an image and the destination is a
    // TovImage_11. Any other destination is treated like a plain copy below.
    TovImage_11* image = createsImage(source) ? dynamic_cast<TovImage_11*>(&destination) : nullptr;
    if (image != nullptr)
        imgIndex::init();

    if (withMeasuringPass && !source.get(Utilities::Keys::kSummary)) {
        engine.displayMessage(MSG_CHECKING_DIRECTORY_STRUCTURES);
        // The total begins at 1, so a pass that adds nothing leaves an estimate of 1 rather than
        // 0.
        source.setProgressTotal(1);
        source.setIndexing(0);
        source.setCheckPass(true);
        ProcessAllPartitions(engine, source, destination, grub, lilo);
        // Stored before the source's record is copied to the image, so the drive data written
        // there carry the measured amount. Without a measuring pass the record keeps the estimate
        // it had.
        source.getDriveRecord().estimatedUsed = source.getProgressTotal();
    }

    if (image != nullptr)
        engine.displayMessage(source.get(Utilities::Keys::kFlagImplode) != 0 ? MSG_DUMPING_WITH_COMPRESSION
                                                                             : MSG_DUMPING);
    else if (isImageRestoreOption(source.getTransferOption()))
        engine.displayMessage(source.get(Utilities::Keys::kFlagExplode) != 0 ? MSG_LOADING_COMPRESED_DATA
                                                                             : MSG_LOADING);
    else
        engine.displayMessage(MSG_COPYING);
    source.setIndexing(1);

    if (image != nullptr) {
        // The image describes its source disk: the drive data are written
        // from the image's record.
        image->getDriveRecord() = source.getDriveRecord();
        image->WriteDumpHeader(kHeaderImage);
        image->WriteDumpDriveData();
        const ImageDriveRecord& record = source.getDriveRecord();
        // ReadDiskSectors returns 0 on success, which the callback turns into true for the writer.
        image->writeBootTrack(record, [&](std::uint64_t sector, std::uint32_t count, std::uint8_t* buffer) {
            return ReadDiskSectors(nullptr, &source, record, sector, buffer, count, true, false) == 0;
        });
        // A summary ends here: header, drive data and boot track are written, but no partition is
        // copied.
        if (source.get(Utilities::Keys::kSummary))
            return;
    }

    // Turned off explicitly, as the measuring pass leaves it on and the drivers would otherwise
    // measure again.
    source.setCheckPass(false);
    // The comma makes the flush run before the position is read, so that records still held back
    // count towards the place where partition 0 begins.
    const std::uint64_t firstPartition = image != nullptr ? (image->flushRecords(), image->image().getPosition()) : 0;
    ProcessAllPartitions(engine, source, destination, grub, lilo);

    if (image != nullptr) {
        // Each partition's place, for a restore that goes straight to it.
        std::vector<ImagePartitionRecord>& stored = image->getDriveRecord().partitions;
        const std::vector<ImagePartitionRecord>& copied = source.getDriveRecord().partitions;
        // The image's record was copied from the source before the partitions ran, so what the run
        // noted in the source's record has to be brought over now. The loop stops at the shorter
        // of the two lists.
        for (std::size_t i = 0; i < stored.size() && i < copied.size(); ++i) {
            // Partition 0 takes the position noted before the loop; the others take the start
            // found in the source's record.
            stored[i].startPosition = i == 0 ? static_cast<std::int64_t>(firstPartition) : copied[i].startPosition;
            stored[i].endPosition = copied[i].endPosition;
            // And the CRC the FAT driver took of a FAT32 partition's reserved record.
            if (copied[i].extraProperties.contains(SReservedCrc))
                stored[i].extraProperties.set(copied[i].extraProperties[SReservedCrc]);
        }
        deviceCommand* device = image->getDevice();
        // A medium that cannot seek back keeps its first drive-data copy.
        if (device != nullptr && device->forcesSpanning())
            image->set(Utilities::Keys::kSeekok, false);
        // Comes after the positions, the CRC and the seek flag are settled, since the image is
        // completed with the values they have at this point.
        image->finishImage();
        imgIndex::finish();
    }
    engine.displayMessage(MSG_DISPLAY_SPACE_CHAR);
}

void CopyAllPartitions(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, bool withMeasuringPass)
{
    GrubHolder grub;
    LiloHolder lilo;
    CopyAllPartitions(engine, source, destination, withMeasuringPass, grub, lilo);
}

// Does nothing unless boot tracks were asked for and may keep their place on the destination.
// Otherwise it reads the source's tracks in whole sectors, cuts them to what both geometries cover
// and writes them.
void CopyBootTrack(CloneEngineCalls&, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("CopyBootTrack");
    if (!source.get(Utilities::Keys::kFlagImageBoot) || !bootTrackKeepsItsPlace(source, destination))
        return;
    source.set(Utilities::Keys::kFlagMBR, 76);
    const ImageDriveRecord& from = source.getDriveRecord();
    const ImageDriveRecord& to = destination.getDriveRecord();
    // The tracks a capture takes (each of 512-byte sectors), through the
    // source's whole sectors: a boot loader's core image beyond the first
    // track goes too.
    const std::size_t bytes = std::max<std::uint32_t>(from.bytesPerSector, 512);
    const std::size_t span = std::size_t{kBootTrackCount} * from.sectorsPerTrack * 512;
    // Rounded up to whole sectors. One track of 63 sectors is 32,256 bytes; with 4096-byte sectors
    // that takes 8 of them, 32,768 bytes, and the surplus 512 bytes are cut off after the read.
    std::size_t sectors = (span + bytes - 1) / bytes;
    // Keeps the read from going past the end of a very small disk. A total of 0 sets no limit.
    if (from.totalSectors > 0)
        sectors = std::min(sectors, static_cast<std::size_t>(from.totalSectors));
    std::vector<std::uint8_t> track(sectors * bytes);
    // Drives count from 0 in the record, while the message names disks from 1.
    if (ReadDiskSectors(nullptr, &source, from, 0, track.data(), static_cast<std::uint32_t>(sectors), true, false) != 0)
        raiseSystemError(static_cast<int>(ERROR_RAW_DISK_READ), 0ull, static_cast<int>(from.drive) + 1);
    // The smallest of three lengths: what was read, the source's tracks and the destination's
    // tracks. It can only shorten the buffer, never pad it. With 63 sectors per track on the
    // source and 32 on the destination, 16,384 bytes are kept for each track counted.
    track.resize(std::min({track.size(), span, std::size_t{kBootTrackCount} * to.sectorsPerTrack * 512}));
    BootTrackPlace(destination).write(track, true);
    fixTovraUSBMbrGeometry(source, destination);
}

} // namespace Tovra
