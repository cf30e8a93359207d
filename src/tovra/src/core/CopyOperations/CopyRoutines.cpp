#include "tovra/src/core/CopyOperations/CopyRoutines.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Cache/CacheController.h"
#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/CopyOperations/AsyncWriting.h"
#include "tovra/src/core/CopyOperations/CopyMessageIds.h"
#include "tovra/src/core/CopyOperations/DestinationPreparation.h"
#include "tovra/src/core/CopyOperations/OsVolumesDiskGuard.h"
#include "tovra/src/core/CopyOperations/PartitionLoop.h"
#include "tovra/src/core/CopyOperations/PostCopy.h"
#include "tovra/src/core/CopyOperations/ProceedQuestion.h"
#include "tovra/src/core/CopyOperations/SourceChecks.h"
#include "tovra/src/core/DiskReports/DiskReports.h"
#include "tovra/src/core/Dispatch/DiskDispatch.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/ImageFile/TovImage.h"
#include "tovra/src/core/ImageLayout/ImageLayoutMessageIds.h"
#include "tovra/src/core/LegacyRunFlags.h"
#include "tovra/src/core/Locking/DestinationDiskLocker.h"
#include "tovra/src/core/Locking/VolumesLocker.h"
#include "tovra/src/core/MbrUpdate/MbrUpdate.h"
#include "tovra/src/core/PartitionTable/PartitionFlags.h"
#include "tovra/src/core/PartitionTable/PartitionTable.h"
#include "tovra/src/core/RawCopy/DcCopyAll.h"
#include "tovra/src/core/TargetDevice/DeviceCommand.h"

#include <algorithm>
#include <vector>

namespace Tovra {

namespace {

constexpr int kMbrLoadCode = 76;

int snapshotMode()
{
    return legacyRunFlags().snapshotMode;
}

// The end of a successful copy: the work is done, the destination is on
// its medium and the system sees its new layout.
void finishCopy(TovraClonerImpl& engine, ClonePoint& source, ClonePoint* writtenDisk)
{
    flushAllCaches();
    if (writtenDisk != nullptr) {
        SetNativePartitionLayout(writtenDisk);
        cloneOperationFlags().diskWritten = true;
    }
    source.setProgressDone(source.getProgressTotal());
    engine.paintPercentCopied();
}

// A BitLocker source partition is copied whole and cannot be compressed.
bool hasBitLockerPartition(const ImageDriveRecord& record)
{
    for (const ImagePartitionRecord& entry : record.partitions)
        if ((entry.flags & PF_BITLOCKER) != 0)
            return true;
    return false;
}

void applyImageAllRule(ClonePoint& source)
{
    if (source.getBool("Tovra::FlagImageAll", false) && source.getPartitionCount() > 0 &&
        (source.getPartition(0).gflags & CF_DYNAMIC) != 0) {
        source.setBool("Tovra::FlagImageBoot", true);
        source.setBool("Tovra::FlagForensic", true);
    }
}

// A raw copy writes every sector: the first sector the boot record update
// may write again is the source's.
void keepSourceBootRecord(ClonePoint& source, ClonePoint& destination)
{
    std::copy_n(source.getDriveRecord().mbr.begin(), 512, destination.getDriveRecord().mbr.begin());
    linkWholeDiskEntry(destination);
}

// The disk-signature rule after a disk copy or restore.
void keepDiskSignature(ClonePoint& source)
{
    if (!source.getBool("Tovra::ForceDiskSignatureZero", false) && source.getDriveRecord().hasPartitionFlag4())
        source.setBool("Tovra::ForceDiskSignaturePreserve", true);
}

// The image file's buffering for a transfer to or from the disk.
void bulkAccessForImage(ClonePoint& disk, ClonePoint& image)
{
    if (deviceCommand* device = image.getDevice())
        prepareBulkAccess(disk, image.getName(), *device);
}

// A capture whose image is not finished leaves no files behind.
class PartialImageGuard {
public:
    explicit PartialImageGuard(TovImage_11& image) : image_(image) {}
    ~PartialImageGuard()
    {
        if (done_)
            return;
        try {
            std::vector<std::string> names;
            for (const SpanRecord& span : image_.image().spans())
                names.push_back(span.name);
            // Refused before its first record: only the file made at open.
            if (names.empty())
                names.push_back(image_.image().currentName());
            image_.DumpClose();
            if (deviceCommand* device = image_.getDevice())
                for (const std::string& name : names)
                    deviceCommand::DeleteFileOnDevice(device, name);
        } catch (...) {
        }
    }
    PartialImageGuard(const PartialImageGuard&) = delete;
    PartialImageGuard& operator=(const PartialImageGuard&) = delete;
    void done() noexcept { done_ = true; }

private:
    TovImage_11& image_;
    bool done_ = false;
};

// The compression of a new image: a level set, or the question once per
// operation (nobody answers it in this build: its preset, no compression).
void decideCompression(TovraClonerImpl& engine, ClonePoint& source, std::uint8_t mode)
{
    if (source.getInt("Tovra::FlagImplode", 0) != 0)
        engine.displayMessage(MSG_DATA_WILL_BE_COMPRESSED);
    else if (mode == 0)
        cloneOperationFlags().compressionAsked = true;
}

// Opens the new image with the lock held; the capture then runs in the
// image's order and the image is closed.
bool captureImage(TovraClonerImpl& engine, ClonePoint& source, TovImage_11& image)
{
    if (!image.DumpOpen(kOpenCreate))
        raiseSystemError(static_cast<int>(ERROR_CANNOT_CREATE_DUMP_FILE), image.getName().c_str());
    PartialImageGuard guard(image);
    source.setBool("Tovra::FlagCloneInProgressIndicator", true);
    deviceCommand* device = image.getDevice();
    if (device != nullptr)
        device->SwitchReadModes();
    bulkAccessForImage(source, image);
    CopyAllPartitions(engine, source, image, true);
    if (device != nullptr)
        device->transferComplete();
    image.DumpClose();
    guard.done();
    cloneOperationFlags().imageCreated = true;
    return true;
}

// The image's boot tracks onto the destination disk's first tracks.
void restoreBootTrack(TovImage_11& image, ClonePoint& destination)
{
    const ImageDriveRecord& to = destination.getDriveRecord();
    const std::uint32_t size = to.bytesPerSector == 0 ? 512 : to.bytesPerSector;
    const std::vector<std::vector<std::uint8_t>> tracks = image.LoadBootTrack(size, to.sectorsPerTrack);
    std::uint64_t sector = 0;
    for (const std::vector<std::uint8_t>& track : tracks) {
        const std::uint64_t count = track.size() / size;
        if (count != 0 &&
            WriteDiskSectors(nullptr, &destination, to, sector, track.data(), count, true, false, false) != 0)
            raiseSystemError(static_cast<int>(ERROR_RAW_DISK_WRITE), static_cast<unsigned long long>(sector),
                             static_cast<int>(to.drive) + 1);
        sector += to.sectorsPerTrack;
    }
}

} // namespace

void flushAllCaches()
{
    auto* caches = dynamic_cast<Disk::CacheController*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("CacheController"));
    if (caches != nullptr)
        caches->flushAll();
}

void CopyDiskToDisk(TovraClonerImpl& engine, ClonePoint& source, ClonePoint& destination, std::uint8_t)
{
    Core::TraceScope scope("CopyDiskToDisk");
    linkCopyMessages();
    engine.paintProgressScreen(&source, &destination);
    const std::vector<ImagePartitionRecord> present = planDiskLayout(source, destination);
    if (!AskToProceed(QUESTION_PROCEED_WITH_DISK_CLONE, false))
        return;
    OsVolumesDiskGuard osVolumes(source, destination);
    applyImageAllRule(source);
    checkTovraUSBMbr(source);

    VolumesLocker sourceLock(&source, nullptr, false, snapshotMode());
    if (!sourceLock.allLocked())
        return;
    DestinationDiskLocker destinationLock(destination, 2);
    if (!destinationLock.isLocked())
        return;
    hasBitLockerVolume(destination, present, -1);
    source.setBool("Tovra::FlagCloneInProgressIndicator", true);
    if (source.getBool("Tovra::FlagImageRaw", false))
        keepSourceBootRecord(source, destination);
    else if (!writeDiskLayout(source, destination))
        return;
    CopyBootTrack(engine, source, destination);
    CopyAllPartitions(engine, source, destination, true);
    if (destination.getInt("Tovra::FlagMBR", 70) == kMbrLoadCode)
        UpdateMasterBootRecord(source, destination);
    keepDiskSignature(source);
    finishCopy(engine, source, &destination);
}

void CopyDiskToFile(TovraClonerImpl& engine, ClonePoint& source, ClonePoint& image, std::uint8_t mode)
{
    Core::TraceScope scope("CopyDiskToFile");
    linkCopyMessages();
    TovImage_11* file = dynamic_cast<TovImage_11*>(&image);
    if (file == nullptr)
        return;
    applyImageAllRule(source);
    checkTovraUSBMbr(source);
    if (source.getBool("Tovra::RunFromConsole", false))
        setupActivePartition(source, image, source.getDriveRecord());
    SortPartitionTable(source.getDriveRecord(), true);
    engine.paintProgressScreen(&source, &image);
    decideCompression(engine, source, mode);
    const bool bitLocker = hasBitLockerPartition(source.getDriveRecord());
    if (!AskToProceed(bitLocker ? QUESTION_PROCEED_WITH_BITLOCKER_DISK_DUMP : QUESTION_PROCEED_WITH_DISK_DUMP, true))
        return;

    VolumesLocker lock(&source, nullptr, false, snapshotMode());
    if (!lock.allLocked())
        return;
    captureImage(engine, source, *file);
    finishCopy(engine, source, nullptr);
}

void CopyFileToDisk(TovraClonerImpl& engine, ClonePoint& image, ClonePoint& destination, std::uint8_t)
{
    Core::TraceScope scope("CopyFileToDisk");
    linkCopyMessages();
    TovImage_11* file = dynamic_cast<TovImage_11*>(&image);
    if (file == nullptr)
        return;
    engine.paintProgressScreen(&image, &destination);
    if (!image.getBool("Tovra::FlagWrite", true))
        engine.displayMessage(MSG_DISK_WRITING_DISABLED);
    const std::uint32_t imageFormat = image.getDriveRecord().diskFormat;
    SortPartitionTable(image.getDriveRecord(), true);
    CheckSaveViririzuz(image.getDriveRecord());
    TovraClonerImpl::markFixedSizePartitions(image.getDriveRecord());
    const std::vector<ImagePartitionRecord> present = planDiskLayout(image, destination);
    if (!AskToProceed(QUESTION_OVERWRITE_DEST_DRIVE, false))
        return;

    OsVolumesDiskGuard osVolumes(image, destination);
    DestinationDiskLocker lock(destination, 2);
    if (!lock.isLocked())
        return;
    hasBitLockerVolume(destination, present, -1);
    image.setBool("Tovra::FlagCloneInProgressIndicator", true);
    if (deviceCommand* device = image.getDevice())
        device->SwitchReadModes();
    if (image.getBool("Tovra::FlagImageRaw", false))
        keepSourceBootRecord(image, destination);
    else if (!writeDiskLayout(image, destination))
        return;
    AsyncWriting asyncWriting(image, destination);
    bulkAccessForImage(destination, image);
    flushAllCaches();
    // A disk that held a GPT and now takes an MBR image keeps no GPT copy
    // a tool could bring back.
    if (imageFormat == kFormatBiosDisk)
        removeGptStructures(destination);
    restoreBootTrack(*file, destination);
    CopyAllPartitions(engine, image, destination, false);
    if (destination.getInt("Tovra::FlagMBR", 70) == kMbrLoadCode)
        UpdateMasterBootRecord(image, destination);
    asyncWriting.finish();
    performPostCopyDiskOperations(engine, image, destination);
    keepDiskSignature(image);
    carryConsoleAgentFiles();
    finishCopy(engine, image, &destination);
    if (deviceCommand* device = image.getDevice())
        device->transferComplete();
}

void CopyPartToPart(TovraClonerImpl& engine, ClonePoint& source, ClonePoint& destination, std::uint8_t)
{
    Core::TraceScope scope("CopyPartToPart");
    linkCopyMessages();
    const std::size_t from = source.getCurrentVolume();
    const std::size_t to = destination.getCurrentVolume();
    source.setIndexing(0);
    engine.paintProgressScreen2(&source, &destination, &source);
    const bool added = destination.getBool("Tovra::getAddPartition", false);
    if (!AskToProceed(added ? QUESTION_PROCEED_WITH_PARTITION_COPY_NEW_PARTITION : QUESTION_PROCEED_WITH_PARTITION_COPY,
                      false))
        return;

    VolumesLocker lock(&source, &destination, true, snapshotMode());
    if (!lock.allLocked())
        return;
    hasBitLockerVolume(destination, destination.getDriveRecord().partitions, destination.getPartition(to).firstSector);
    prepareDestinationPartition(source, destination);
    source.setBool("Tovra::FlagCloneInProgressIndicator", true);
    setupDestinationPartition(source, destination, added);
    engine.displayMessage(MSG_CHECKING_DIRECTORY_STRUCTURES);
    source.setProgressTotal(1);
    source.setCheckPass(true);
    CopyPartition(engine, source, destination, from, to);
    source.setCheckPass(false);
    source.setIndexing(1);
    engine.displayMessage(MSG_COPYING_PARTITION);
    CopyPartition(engine, source, destination, from, to);
    finishCopy(engine, source, &destination);
}

void CopyPartToFile(TovraClonerImpl& engine, ClonePoint& source, ClonePoint& image, std::uint8_t mode)
{
    Core::TraceScope scope("CopyPartToFile");
    linkCopyMessages();
    TovImage_11* file = dynamic_cast<TovImage_11*>(&image);
    if (file == nullptr)
        return;
    const bool bitLocker = hasBitLockerPartition(source.getDriveRecord());
    if (source.getPartitionCount() == 1) {
        engine.paintProgressScreen2(&source, &image, &source);
        if (bitLocker) {
            source.setInt("Tovra::FlagImplode", 0);
            cloneOperationFlags().compressionAsked = true;
        }
    } else {
        engine.paintProgressScreen(&source, &image);
        engine.displayMessage(MSG_NB_OF_PARTITIONS_SELECTED, static_cast<int>(source.getPartitionCount()));
    }
    decideCompression(engine, source, mode);
    if (!AskToProceed(bitLocker ? QUESTION_PROCEED_WITH_BITLOCKER_PART_DUMP : QUESTION_PROCEED_WITH_PARTITION_DUMP,
                      true))
        return;

    VolumesLocker lock(&source, nullptr, false, snapshotMode());
    if (!lock.allLocked())
        return;
    engine.displayMessage(MSG_COPYING_SELECTED_PARTITIONS);
    captureImage(engine, source, *file);
    finishCopy(engine, source, nullptr);
}

void CopyFileToPart(TovraClonerImpl& engine, ClonePoint& image, ClonePoint& destination, std::uint8_t)
{
    Core::TraceScope scope("CopyFileToPart");
    linkCopyMessages();
    if (dynamic_cast<TovImage_11*>(&image) == nullptr)
        return;
    const std::size_t from = image.getCurrentVolume();
    const std::size_t to = destination.getCurrentVolume();
    image.setIndexing(0);
    engine.paintProgressScreen2(&image, &destination, &image);
    if (!image.getBool("Tovra::FlagWrite", true))
        engine.displayMessage(MSG_DISK_WRITING_DISABLED);
    const bool added = destination.getBool("Tovra::getAddPartition", false);
    if (!AskToProceed(added ? QUESTION_PROCEED_WITH_PARTITION_LOAD : QUESTION_OVERWRITE_DEST_PARTITION, false))
        return;

    image.setIndexing(1);
    const ImagePartitionRecord& entry = image.getPartition(from);
    image.setProgressTotal(static_cast<std::uint64_t>(entry.sectorsUsed != 0 ? entry.sectorsUsed : entry.sectorCount));
    // Without its place in the image a later partition cannot be reached
    // without reading the ones before it.
    if (from > 0) {
        if (entry.startPosition == 0)
            raiseUsageError(static_cast<int>(ERROR_SOURCE_PARTITION_NOT_FOUND), static_cast<int>(from) + 1,
                            image.getName().c_str());
        engine.displayMessage(MSG_POSITIONING_TO_PARTITION, static_cast<int>(from));
    }
    engine.displayMessage(MSG_LOADING_PARTITION);

    VolumesLocker lock(nullptr, &destination, true, 2);
    if (!lock.allLocked())
        return;
    hasBitLockerVolume(destination, destination.getDriveRecord().partitions, destination.getPartition(to).firstSector);
    prepareDestinationPartition(image, destination);
    image.setBool("Tovra::FlagCloneInProgressIndicator", true);
    if (deviceCommand* device = image.getDevice())
        device->SwitchReadModes();
    setupDestinationPartition(image, destination, added);
    AsyncWriting asyncWriting(image, destination);
    bulkAccessForImage(destination, image);
    CopyPartition(engine, image, destination, from, to);
    asyncWriting.finish();
    performPostCopyPartitionOperations(engine, image, destination, from, to);

    DestinationDiskLocker diskLock(destination, 2);
    if (!diskLock.isLocked())
        return;
    carryConsoleAgentFiles();
    finishCopy(engine, image, &destination);
    if (deviceCommand* device = image.getDevice())
        device->transferComplete();
}

} // namespace Tovra
