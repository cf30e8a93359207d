/*
 * Runs the six copy directions between disks, partitions and image files. Checks, planning and
 * questions come first, then the locks, the layout where one is written, the partition data
 * through CopyAllPartitions or CopyPartition, and last the boot and identity fix-ups and
 * finishCopy. The steps share state through the settings keys of the clone points and through
 * cloneOperationFlags(). A declined question or a lock not obtained ends a routine with a plain
 * return, while refusals and failures are raised. Scope objects are declared in an order that
 * matters, since they are undone in reverse.
 */
#include "tovra/src/core/operations/CopyOperations/CopyRoutines.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Drive/DiskDrive.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/operations/CopyOperations/AsyncWriting.h"
#include "tovra/src/core/operations/CopyOperations/CloneOperationFlags.h"
#include "tovra/src/core/operations/CopyOperations/CopyDispatch.h"
#include "tovra/src/core/operations/CopyOperations/DestinationPreparation.h"
#include "tovra/src/core/operations/CopyOperations/OsVolumesDiskGuard.h"
#include "tovra/src/core/operations/CopyOperations/PartitionLoop.h"
#include "tovra/src/core/operations/CopyOperations/PostCopy.h"
#include "tovra/src/core/operations/CopyOperations/SourceChecks.h"
#include "tovra/src/core/operations/CopyOperations/WindowsConfigUpdate.h"
#include "tovra/src/core/operations/CopyOperations/WithoutConversion.h"
#include "tovra/src/core/boot/MbrUpdate/BootTrackPlace.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/destination/DestinationLayout/DestinationTrim.h"
#include "tovra/src/core/destination/DestinationLayout/DiskIdentity.h"
#include "tovra/src/core/destination/DestinationLayout/LvmVolumeGroupLayout.h"
#include "tovra/src/core/destination/DestinationLayout/SystemIds.h"
#include "tovra/src/core/destination/DestinationLayout/VirtualBootPartition.h"
#include "tovra/src/core/targets/DiskReports/DiskReports.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/targets/Fingerprint/DiskFingerprint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Grub/GrubRepair.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/drivers/Lilo/LiloRepair.h"
#include "tovra/src/core/targets/Locking/DestinationDiskLocker.h"
#include "tovra/src/core/targets/Locking/VolumesLocker.h"
#include "tovra/src/core/boot/MbrUpdate/MbrUpdate.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageFileMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/Progress/ReadBackStep.h"
#include "tovra/src/core/run/Progress/StatisticalLog.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/drivers/RawCopy/DcCopyAll.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/boot/UefiEntries/UefiBootEntries.h"
#include "tovra/src/core/boot/VirtualFloppy/VirtualFloppy.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "OpticalMedia/CdrLib.h"
#include "TvRegUpd/OsDrives.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

// A partition made for the copy takes the source's description (its
// volume group, names and GPT type) and the id its new size gives; an
// existing one keeps its own.
void assignNewPartitionProperties(ClonePoint& source, ClonePoint& destination, std::size_t from, std::size_t to)
{
    ImageDriveRecord& target = destination.getDriveRecord();
    // The source index is tested against the source and the target index against the destination,
    // as the two can differ. An index out of range leaves the record untouched.
    if (!destination.get(Utilities::Keys::kGetAddPartition) || from >= source.getPartitionCount() ||
        to >= target.partitions.size())
        return;
    AssignDestProperties(source, destination, target.partitions[to], source.getPartition(from));
}

// The switch waits for the session's peers: that time is left out of the
// operation's speed.
void switchReadModes(deviceCommand& device, ClonePoint& image)
{
    const auto start = std::chrono::steady_clock::now();
    device.SwitchReadModes(&image);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The wait is capped at what 32 bits hold instead of wrapping: 5,000,000,000 ms is added as
    // 4,294,967,295, where a plain cast would add 705,032,704.
    getInterfaceCallback().addWaitTime(static_cast<std::uint32_t>(std::min<long long>(waited, 0xFFFFFFFFLL)));
}

// The kFlagMBR value on the destination at which BootLoaders::repair writes the master boot record
// again.
constexpr int kMbrLoadCode = 76;

int snapshotMode()
{
    return legacyRunFlags().snapshotMode;
}

// The written disk's writes past its own cache onto the medium; a failure
// is a write of the destination that did not complete. A peer's disk is
// flushed at the peer.
void flushWrittenDisk(ClonePoint& destination)
{
    Core::TraceScope scope("flushWrittenDisk");
    const ImageDriveRecord& record = destination.getDriveRecord();
    if (isRemoteDrive(record))
        return;
    // A drive the disk table does not give is passed over without an error.
    const Disk::DiskDriveRef drive = getTovraDisk(record.drive, false);
    if (!drive)
        return;
    try {
        // Only a Core::XRuntime is turned into the write error below; other exceptions pass to the
        // caller as they are.
        drive->flushToMedium();
    } catch (const Core::XRuntime& e) {
        std::ostringstream text;
        Core::writeGenericError(text, e.getError());
        std::string reason = text.str();
        // The generic error text may end in line breaks, which would split the message it is
        // placed in.
        while (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
        raiseSystemError(static_cast<int>(ERROR_ASYNC_WRITE_FAILED), static_cast<int>(record.drive) + 1,
                         reason.c_str());
    }
}

// The end of a successful copy: the work is done, the destination is on
// its medium (a written disk with its new layout told to the system) and
// the statistics of the operation are written.
void finishCopy(CloneEngineCalls& engine, ClonePoint& source, const char* operation, ClonePoint* writtenDisk)
{
    // The order matters: the engine's caches go to the disk first, then the disk's own cache to
    // the medium, and only then is the system told of the layout. Flushing the disk first would
    // leave the engine's later writes in its cache. Captures pass a null writtenDisk and stop
    // after the first step.
    flushAllCaches();
    if (writtenDisk != nullptr) {
        flushWrittenDisk(*writtenDisk);
        SetNativePartitionLayout(writtenDisk);
    }
    // Sectors counted during the copy may fall short of the estimate, so the count is set to the
    // total before the last percentage is painted.
    source.setProgressDone(source.getProgressTotal());
    engine.paintPercentCopied();
    generateStatisticalLog(operation);
    // Set last, so a flush that raised leaves the disk not marked as written by this step.
    if (writtenDisk != nullptr)
        cloneOperationFlags().diskWritten = true;
}

// A Windows boot configuration that could not be updated ends the copy only
// once the rest of it is done (the UEFI boot, the agent's files, the new
// layout told to the system): its error is kept and raised at the end.
class DeferredBootConfigError {
public:
    // Runs the step at once and holds back just the one error below. After a held error the caller
    // carries on, so the steps that follow must not depend on this one having succeeded.
    template <typename Step>
    void run(Step&& step)
    {
        try {
            step();
        } catch (const GError& error) {
            // Any other error ends the copy here; the bare throw passes on the original object.
            if (error.getId() != static_cast<int>(ERROR_WINDOWS_BOOT_CONFIG_NOT_UPDATED))
                throw;
            // The copy outlives the handler. A second failing run would replace the first error.
            error_ = std::make_shared<GError>(error);
        }
    }
    // Must be called after the remaining work: the destructor raises nothing, so a held error is
    // lost without this call.
    void raiseIfAny() const
    {
        if (error_)
            throw *error_;
    }

private:
    std::shared_ptr<GError> error_;
};

// Every cache written back when the routine ends, also when an error passes.
class CacheScope {
public:
    CacheScope() = default;
    CacheScope(const CacheScope&) = delete;
    CacheScope& operator=(const CacheScope&) = delete;
    // Nothing may leave a destructor, least of all while another error is passing, as that would
    // end the process. On the successful path finishCopy has already flushed, and a failure there
    // is raised normally.
    ~CacheScope()
    {
        try {
            flushAllCaches();
        } catch (...) {
        }
    }
};

// Files of the destination to keep: false when they cannot be kept.
bool prepareProtectedFiles(ProtectedFiles& files, int sourceIndex, int destinationIndex)
{
    // The disk routines pass -1 for both indexes, the partition routines the real ones.
    return files.preProcessProtectedFileSet(sourceIndex, destinationIndex);
}

// The GRUB and LILO installations of a disk operation: the source's master
// boot record tested before the partitions, the partition boot sectors by
// the ext driver while it writes them, the fix-ups after the last one.
struct BootLoaders {
    // Both holders are passed to CopyAllPartitions, so find() has to run before the partitions and
    // repair() after them.
    GrubHolder grub;
    LiloHolder lilo;

    void find(ClonePoint& source, ClonePoint& destination)
    {
        // LILO is looked for in the master boot record only when GRUB was not found there, so
        // find() sets at most one of the two.
        grub.masterBootRecord = TestForGrub(source, destination, nullptr);
        if (!grub.masterBootRecord)
            lilo.masterBootRecord = TestForLilo(source, destination, nullptr);
    }
    // A LILO object anywhere wins over GRUB; a master boot record a fix-up
    // changed is written last.
    void repair(ClonePoint& source, ClonePoint& destination)
    {
        // The partition is looked up on the destination, and before FixupGrub uses the holder.
        if (grub.masterBootRecord)
            findBiosBootPartition(*grub.masterBootRecord, destination);
        // With GRUB in the master boot record and LILO in one partition's boot sector, only
        // FixupLilo runs.
        if (!lilo.empty())
            FixupLilo(lilo);
        else if (!grub.empty())
            FixupGrub(destination, grub);
        if (destination.get(Utilities::Keys::kFlagMBR) == kMbrLoadCode)
            UpdateMasterBootRecord(source, destination);
    }
};

// The file-access layer lets go of what is mounted on the destination's
// partitions before they are overwritten.
void removeDestinationFilesystems(ClonePoint& destination, const std::vector<ImagePartitionRecord>& present)
{
    // The caller passes the partitions as they were before planning, because the destination's
    // record describes the new layout by then. Going by the new start sectors would miss what is
    // mounted on the old ones.
    for (const ImagePartitionRecord& entry : present)
        removeFilesystemsOnPartition(destination, static_cast<std::uint64_t>(entry.firstSector), true);
}

// "Tovra::ForceDiskSignatureZero": the copy's disk gets a zero signature.
void zeroDiskSignature(ClonePoint& source, ClonePoint& destination)
{
    // Used by the partition copies; the disk copies go through keepDiskSignature instead.
    if (source.get(Utilities::Keys::kForceDiskSignatureZero))
        updateWindowsDiskId(destination.getDriveRecord().drive, 0);
}

// A BitLocker source partition is copied whole and cannot be compressed.
bool hasBitLockerPartition(const ImageDriveRecord& record)
{
    // One flagged partition is enough, whatever the others hold; an empty table gives false.
    for (const ImagePartitionRecord& entry : record.partitions)
        if ((entry.flags & PF_BITLOCKER) != 0)
            return true;
    return false;
}

// The proceed question of a capture; to a CD/DVD writer, its own.
bool proceedWithCapture(ClonePoint& source, ClonePoint& image, std::uint8_t mode, std::uint32_t cdQuestion,
                        std::uint32_t question)
{
    // Without a device, or with one that is not a CD/DVD writer, the ordinary question decides.
    deviceCommand* device = image.getDevice();
    if (device == nullptr || device->getDeviceType() != kDeviceCdDvd)
        return AskToProceed(question, true);
    if (mode != 0)
        CDRLIB_GetDriveCount();
    // The negation is needed because getPermissionToWriteCDs returns true for a refusal, while
    // this function returns true to go on.
    return !getPermissionToWriteCDs(source, cdQuestion);
}

void applyImageAllRule(ClonePoint& source)
{
    // Only the first partition is tested for CF_DYNAMIC, and the count is tested before it so that
    // an empty table is not indexed.
    if (source.get(Utilities::Keys::kFlagImageAll) && source.getPartitionCount() > 0 &&
        (source.getPartition(0).gflags & CF_DYNAMIC) != 0) {
        // Callers apply this rule before the partitions are copied, so the copy already sees both
        // switches.
        source.set(Utilities::Keys::kFlagImageBoot, true);
        source.set(Utilities::Keys::kFlagForensic, true);
    }
}

// A raw copy writes every sector: the first sector the boot record update
// may write again is the source's.
// The partition table written; a disk of the peer is told of the write
// around it, its cache written back before.
bool writeDiskLayoutAround(ClonePoint& source, ClonePoint& destination)
{
    // A local disk needs no bracket; writeDiskLayout deals with it alone.
    if (!isRemoteDrive(destination.getDriveRecord()))
        return writeDiskLayout(source, destination);
    prepareDiskForExternalFormat(destination);
    const bool written = writeDiskLayout(source, destination);
    // The bracket is closed before the result is looked at, so a layout that was not written
    // (false) does not leave the peer's disk prepared.
    finishDiskExternalFormat(destination);
    return written;
}

void keepSourceBootRecord(ClonePoint& source, ClonePoint& destination)
{
    // Only the first 512 bytes are taken, whatever the sector size. The raw paths call this in
    // place of writing a layout, so the destination's record gets its boot sector here.
    std::copy_n(source.getDriveRecord().mbr.begin(), 512, destination.getDriveRecord().mbr.begin());
    linkWholeDiskEntry(destination);
}

// The disk-signature rule after a disk copy or restore.
void keepDiskSignature(ClonePoint& source)
{
    // An explicit request for a zero signature wins over keeping it. The switch is set on the
    // source, where it stays until someone resets it; CopyFileToDisk puts the old value back
    // itself.
    if (!source.get(Utilities::Keys::kForceDiskSignatureZero) && source.getDriveRecord().hasPartitionFlag4())
        source.set(Utilities::Keys::kForceDiskSignaturePreserve, true);
}

// The image file's buffering for a transfer to or from the disk.
void bulkAccessForImage(ClonePoint& disk, ClonePoint& image)
{
    // An image without a device is left with its present buffering.
    if (deviceCommand* device = image.getDevice())
        prepareBulkAccess(disk, image.getName(), *device);
}

// A capture whose image is not finished leaves no files behind.
class PartialImageGuard {
public:
    explicit PartialImageGuard(TovImage_11& image) : image_(image) {}
    // Every path out of the capture that has not called done() ends here, including a failed
    // read-back. All spans go, not just the last: a capture that stopped in its third file deletes
    // three. Errors are swallowed, because the guard usually runs while the real error is on its
    // way to the caller.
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
            // A close that cannot store the file's last bytes still lets
            // the files go.
            try {
                // Closed before deleting, since Windows commonly refuses to delete a file that is
                // still open. The names were collected before this, so they do not depend on what
                // the close leaves behind.
                image_.DumpClose();
            } catch (...) {
            }
            if (deviceCommand* device = image_.getDevice())
                for (const std::string& name : names)
                    deviceCommand::DeleteFileOnDevice(device, name);
        } catch (...) {
        }
    }
    PartialImageGuard(const PartialImageGuard&) = delete;
    PartialImageGuard& operator=(const PartialImageGuard&) = delete;
    // To be called only once the image is closed and checked; from then on its files stay.
    void done() noexcept { done_ = true; }

private:
    TovImage_11& image_;
    bool done_ = false;
};

// The compression of a new image: a level set, or the question once per
// operation (No, Fast or High; a batch run answers No). The level goes to
// the image through the source's settings.
void decideCompression(CloneEngineCalls& engine, ClonePoint& source, std::uint8_t mode)
{
    // A level other than zero is already decided, by the settings or by an earlier answer, so
    // nothing is asked.
    if (source.get(Utilities::Keys::kFlagImplode) != 0) {
        engine.displayMessage(MSG_DATA_WILL_BE_COMPRESSED);
        return;
    }
    // A mode other than zero also suppresses the question, and the image is then left
    // uncompressed.
    if (mode != 0 || cloneOperationFlags().compressionAsked)
        return;
    useImageFileMessages();
    const int answer = getQuestionCallback().requesterMsg(REQ_COMPRESS_IMAGE_TXT_COMPRESS_IT, 0, BUTTONS_NO_FAST_HIGH,
                                                          REQ_COMPRESS_IMAGE_TITLE);
    // The stored level is the answer plus one: Fast (1) is stored as 2 and High (2) as 3. No (0)
    // stores nothing, so the setting remains zero.
    if (answer != 0)
        source.set(Utilities::Keys::kFlagImplode, answer + 1);
    // Recorded for No as well, because a setting of zero alone would bring the question up again.
    cloneOperationFlags().compressionAsked = true;
}

// Opens the new image with the lock held; the capture then runs in the
// image's order and the image is closed.
void captureImage(CloneEngineCalls& engine, ClonePoint& source, TovImage_11& image, BootLoaders& loaders,
                  const char* operation)
{
    image.DumpOpenOrAbort(image.getName(), kOpenCreate, ERROR_CANNOT_CREATE_DUMP_FILE);
    // Created only after the open returned, so an open that raises does not delete a file of that
    // name.
    PartialImageGuard guard(image);
    source.set(Utilities::Keys::kFlagCloneInProgressIndicator, true);
    deviceCommand* device = image.getDevice();
    if (device != nullptr)
        switchReadModes(*device, image);
    bulkAccessForImage(source, image);
    UefiBootEntries uefi(source);
    // The boot variables go into the source's record before CopyAllPartitions runs, while the
    // image can still take them.
    uefi.captureVars(source.getDriveRecord());
    {
        // The plan is made before the first partition and lasts until the read-back is over, so
        // the progress of both falls within its scope.
        const ReadBackPlan plan(capturedImageIsReadBack(image));
        CopyAllPartitions(engine, source, image, true, loaders.grub, loaders.lilo);
        if (device != nullptr)
            device->transferComplete();
        // The read-back needs the closed image, so the close comes between the transfer and the
        // check. Checking earlier would miss what the close stores.
        image.DumpClose();
        checkCapturedRecords(engine, image);
    }
    // Released only after the read-back has passed; an image that fails it is deleted by the
    // guard.
    guard.done();
    finishCopy(engine, source, operation, nullptr);
    // The list file is closed only when one was asked for and has been opened.
    if (image.get(Utilities::Keys::kFlagGenCRC32File))
        if (CRCImage* list = crcListOf(image); list != nullptr && list->listOutput() != nullptr)
            list->closeFiles();
    // The last step, so an image that failed anywhere above is never reported as created.
    cloneOperationFlags().imageCreated = true;
}

// The image's boot tracks onto the destination disk's first tracks, each
// from the byte the capture read it at, where the new table leaves room
// (BootTrackPlace). They are read past, not written, for a GPT image, whose
// first sectors the destination's own table holds, and between sector sizes.
void restoreBootTrack(TovImage_11& image, ClonePoint& destination)
{
    const ImageDriveRecord& to = destination.getDriveRecord();
    // A record without a sector size is taken to have 512-byte sectors.
    const std::uint32_t size = to.bytesPerSector == 0 ? 512 : to.bytesPerSector;
    const bool carried = image.get(Utilities::Keys::kFlagImageBoot);
    // Loaded before the decision below, because the image has to be read past these tracks even
    // when they are not written; the partition data follows them.
    const std::vector<std::vector<std::uint8_t>> tracks = image.LoadBootTrack(size, to.sectorsPerTrack);
    if (!carried || image.getDriveRecord().diskFormat == kFormatGptDisk || !bootTrackKeepsItsPlace(image, destination))
        return;
    const std::vector<std::uint32_t>& lengths = image.bootTrackLengths();
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < tracks.size() && i < lengths.size(); ++i) {
        // A track's place is its own length, rounded down to whole 512-byte sectors, times its
        // index. With a length of 32,500 bytes, track 1 starts at 63 * 512 = 32,256; track 0
        // starts at 0.
        const std::size_t at = std::size_t{lengths[i] / 512 * 512} * i;
        if (tracks[i].empty())
            continue;
        // The buffer only grows, so a shorter later track cannot cut off an earlier one. Bytes
        // between tracks are zero, as resize fills them.
        bytes.resize(std::max(bytes.size(), at + tracks[i].size()));
        std::copy(tracks[i].begin(), tracks[i].end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (!bytes.empty())
        BootTrackPlace(destination).write(bytes, false);
}

// The destination's layout planned and each partition's room checked before
// anything is written; the destination's partitions as they were. Where the
// conversion to GPT is what leaves too little room (the source fits with its
// MBR table), the refusal says so.
std::vector<ImagePartitionRecord> planCheckedDiskLayout(CloneEngineCalls& engine, ClonePoint& source,
                                                        ClonePoint& destination, ProtectedFiles& files)
{
    // Both records are copied before planning, which works on the points themselves; the trial
    // below needs them as they were.
    const ImageDriveRecord from = source.getDriveRecord();
    const ImageDriveRecord to = destination.getDriveRecord();
    try {
        const std::vector<ImagePartitionRecord> present = planDiskLayout(source, destination);
        // The protected files learn of the planned layout before the room is checked, as the check
        // comes after it in both outcomes.
        files.destinationLayoutPlanned();
        refusePartitionsThatDoNotFit(engine, source, destination);
        return present;
    } catch (const GError&) {
        // Without a conversion there is nothing to try differently, so the first refusal stands.
        if (!restoreFixupOptions().convertedToGpt)
            throw;
        bool fits = false;
        // A dry run without the conversion: the layout is computed and the room checked again. An
        // error here just means that it does not fit either way, so it is dropped.
        try {
            const WithoutConversion trial(source, destination, from, to);
            (void)computeDiskLayout(source, destination);
            refusePartitionsThatDoNotFit(engine, source, destination);
            fits = true;
        } catch (const GError&) {
        }
        // The inner handler has ended by now, so the bare throw raises the first refusal, not the
        // trial's.
        if (!fits)
            throw;
    }
    // Reached only when the source fits without the conversion, which makes the conversion the
    // reason to give.
    raiseUserError(static_cast<int>(ERROR_CONVERSION_NEEDS_ROOM));
}

} // namespace

void flushAllCaches()
{
    // The controller is found by name; when it is not registered, or is of another type, the call
    // does nothing.
    auto* caches = dynamic_cast<Disk::CacheController*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("CacheController"));
    if (caches != nullptr)
        caches->flushAll();
}

bool getPermissionToWriteCDs(ClonePoint& point, std::uint32_t questionId)
{
    // The result is the reverse of what the name suggests: false means go on, true means the user
    // refused. A sure run asks nothing and goes on.
    if (engineRunFlags().sureMode)
        return false;
    std::uint64_t sectors = estimatedUsed(point);
    // Compressed data is reckoned at two thirds of its size: 3,000,000 sectors count as 2,000,000.
    // This is why decideCompression runs before the question.
    if (point.get(Utilities::Keys::kFlagImplode) != 0)
        sectors = sectors * 2 / 3;
    // At 2048 sectors of 512 bytes to the megabyte, 2,000,000 sectors make 976.
    const std::uint64_t megabytes = (sectors + 1) / 2048;
    std::string text = getMessageText(questionId);
    if (megabytes > 650) {
        char note[kFormatBufferSize];
        // The note gives two counts, one for media of 650 MB and one for media of 4700 MB: 976 MB
        // gives 976 / 650 + 1 = 2 and 976 / 4700 + 1 = 1.
        std::snprintf(note, sizeof note, getMessageText(TXT_NUMBER_CDS_REQUIRED).c_str(),
                      static_cast<int>(megabytes / 650 + 1), static_cast<int>(megabytes / 4700 + 1));
        text += "\n";
        text += note;
    }
    QuestionCallback& questions = getQuestionCallback();
    if (!questions.askYesNo(text.c_str(), questionId, true, 0, -1, -1))
        return true;
    const std::vector<ImagePartitionRecord>& partitions = point.getDriveRecord().partitions;
    const bool ntfs = std::any_of(partitions.begin(), partitions.end(),
                                  [](const ImagePartitionRecord& e) { return (e.gflags & CF_NTFS) != 0; });
    // The second question comes only when the image needs more than one 650 MB disc and holds an
    // NTFS partition. A No to it refuses the capture; otherwise the result is false and the
    // capture goes on.
    return megabytes > 650 && ntfs && !questions.askYesNoMsg(QUESTION_SPANNED_REMOVEABLE_NTFS_IMAGE, true, 0);
}

void CopyDiskToDisk(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, std::uint8_t)
{
    Core::TraceScope scope("CopyDiskToDisk");
    checkBeforeWriting(source, true);
    requirePlannedSectorSizes(source, destination, -1);
    UefiBootEntries sourceUefi(source);
    UefiBootEntries destinationUefi(destination, -1);
    // The source's boot variables are put into its record now and read back from it by restoreVars
    // near the end.
    sourceUefi.captureVars(source.getDriveRecord());
    detectVorlundVirtualFloppy(source);
    collectDestinationBadClusters(destination, -1);
    ProtectedFiles files(settingsStore(), source, destination);
    // A disk whose files cannot be kept is left alone: the return comes before any layout is
    // planned or written.
    if (!prepareProtectedFiles(files, -1, -1) || checkVirtualPartitionData(source, destination, false))
        return;
    engine.paintProgressScreen(&source, &destination);
    // Planned before the questions, so the user confirms a layout already known to fit. The old
    // partitions are returned because the record now holds the new ones.
    const std::vector<ImagePartitionRecord> present = planCheckedDiskLayout(engine, source, destination, files);
    if (!ConfirmSystemIdChanges(source, destination, static_cast<int>(destination.getPartitionCount())) ||
        !AskToProceed(QUESTION_PROCEED_WITH_DISK_CLONE, false))
        return;
    // Lives to the end of the routine, across the locks and all of the writing below.
    OsVolumesDiskGuard osVolumes(source, destination);
    removeFilesystemsOnDisk(source, kSourceDisk, false);
    removeDestinationFilesystems(destination, present);
    applyImageAllRule(source);
    checkTovraUSBMbr(source);

    VolumesLocker sourceLock(&source, nullptr, false, snapshotMode());
    if (!sourceLock.allLocked())
        return;
    // Taken after the source's lock; when it is refused, the return also releases the source.
    DestinationDiskLocker destinationLock(destination, 2);
    if (!destinationLock.mayWrite())
        return;
    // Declared after both locks and therefore destroyed before them, so cached data is written
    // while the disk is still held.
    CacheScope caches;
    hasBitLockerVolume(destination, present, -1);
    source.set(Utilities::Keys::kFlagCloneInProgressIndicator, true);
    const bool raw = source.get(Utilities::Keys::kFlagImageRaw);
    if (raw) {
        // A raw copy brings its own table with the sectors. It therefore skips writeDiskLayout,
        // and the bracket opened here stays open until the partitions are copied.
        prepareDiskForExternalFormat(destination);
        keepSourceBootRecord(source, destination);
    } else if (!writeDiskLayoutAround(source, destination)) {
        return;
    }
    // Dropped again under the new layout, so that no later step reaches the disk through a
    // filesystem of the old one.
    removeFilesystemsOnDisk(destination, kDestinationDisk, true);
    BootLoaders loaders;
    loaders.find(source, destination);
    CopyBootTrack(engine, source, destination);
    // The kept files are moved out of the way before the partitions overwrite them, and mapped
    // into the new filesystem after the copy.
    files.moveFiles();
    CopyAllPartitions(engine, source, destination, true, loaders.grub, loaders.lilo);
    loaders.repair(source, destination);
    FingerPrint(source, destination, "DD");
    if (destination.get(Utilities::Keys::kFlagImageLVM))
        refreshLvmCompatibilityRecord(destination);
    rewriteVirtualFloppyMaps(source, destination);
    releaseFilesystemsOnDisk(destination, kDestinationDisk);
    if (raw)
        finishDiskExternalFormat(destination);
    files.mapProtectedFilesIntoDestinationFilesystem();
    // Has to precede the Windows configuration update, so that the preserve switch is already set
    // when that step runs.
    keepDiskSignature(source);
    destinationUefi.restoreVars(source.getDriveRecord(), destination.getDriveRecord(), -1, -1);
    DeferredBootConfigError bootConfig;
    bootConfig.run([&] { updateWindowsDiskConfig(source, destination); });
    TvRegUpd::OsDrives::invalidate();
    // Runs even when the boot configuration failed: the data is complete, so it is flushed,
    // announced and counted before the held error is raised.
    finishCopy(engine, source, "DiskToDisk", &destination);
    bootConfig.raiseIfAny();
}

void CopyDiskToFile(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& image, std::uint8_t mode)
{
    Core::TraceScope scope("CopyDiskToFile");
    // A destination of another type is not captured here; the routine returns without an error.
    TovImage_11* file = dynamic_cast<TovImage_11*>(&image);
    if (file == nullptr)
        return;
    checkBeforeWriting(source, true);
    detectVorlundVirtualFloppy(source);
    // Done on the source's table before it is sorted and shown, so the later steps see the added
    // entries.
    file->AddUnusedPartitionSpace(source);
    applyImageAllRule(source);
    checkTovraUSBMbr(source);
    file->SetExtension(mode != 0);
    if (source.get(Utilities::Keys::kRunFromConsole))
        setupActivePartition(source, image, source.getDriveRecord());
    SortPartitionTable(source.getDriveRecord(), true);
    engine.paintProgressScreen(&source, &image);
    // Before the proceed question, whose disc estimate depends on the level chosen here.
    decideCompression(engine, source, mode);
    const bool bitLocker = hasBitLockerPartition(source.getDriveRecord());
    if (!proceedWithCapture(source, image, mode, QUESTION_PROCEED_WITH_DRIVE_BACKUP_TO_CD_R,
                            bitLocker ? QUESTION_PROCEED_WITH_BITLOCKER_DISK_DUMP : QUESTION_PROCEED_WITH_DISK_DUMP))
        return;

    // The engine's own hold on the source's filesystems goes first, so that it does not stand in
    // the way of the volume locks.
    removeFilesystemsOnDisk(source, kSourceDisk, false);
    VolumesLocker lock(&source, nullptr, false, snapshotMode());
    if (!lock.allLocked())
        return;
    // Only "Tovra::FlagImageBoot" follows from the test: a capture repairs nothing.
    BootLoaders loaders;
    loaders.grub.masterBootRecord = TestForGrub(source, image, nullptr);
    captureImage(engine, source, *file, loaders, "DiskToImage");
}

void CopyFileToDisk(CloneEngineCalls& engine, ClonePoint& image, ClonePoint& destination, std::uint8_t)
{
    Core::TraceScope scope("CopyFileToDisk");
    TovImage_11* file = dynamic_cast<TovImage_11*>(&image);
    if (file == nullptr)
        return;
    checkBeforeWriting(image, true);
    requirePlannedSectorSizes(image, destination, -1);
    UefiBootEntries destinationUefi(destination, -1);
    // Noted before the record is sorted and planned, which may alter it. The test before removing
    // GPT structures has to go by the format the image came with.
    const std::uint32_t imageFormat = image.getDriveRecord().diskFormat;
    SortPartitionTable(image.getDriveRecord(), true);
    CheckSaveViririzuz(image.getDriveRecord());
    // Has to come before the layout is planned, since planning is what resizes partitions.
    markFixedSizePartitions(image.getDriveRecord());
    collectDestinationBadClusters(destination, -1);
    ProtectedFiles files(settingsStore(), image, destination);
    if (!prepareProtectedFiles(files, -1, -1) || checkVirtualPartitionData(image, destination, false))
        return;
    engine.paintProgressScreen(&image, &destination);
    if (!image.get(Utilities::Keys::kFlagWrite))
        engine.displayMessage(MSG_DISK_WRITING_DISABLED);
    const std::vector<ImagePartitionRecord> present = planCheckedDiskLayout(engine, image, destination, files);
    // A forensic restore skips this confirmation, but the overwrite question below is still asked.
    if (!image.get(Utilities::Keys::kFlagForensic) &&
        !ConfirmSystemIdChanges(image, destination, static_cast<int>(destination.getPartitionCount())))
        return;
    if (!AskToProceed(QUESTION_OVERWRITE_DEST_DRIVE, false))
        return;

    OsVolumesDiskGuard osVolumes(image, destination);
    removeDestinationFilesystems(destination, present);
    DestinationDiskLocker lock(destination, 2);
    if (!lock.mayWrite())
        return;
    CacheScope caches;
    hasBitLockerVolume(destination, present, -1);
    // Unlike the disk-to-disk copy, the kept files are moved before the new table is written, and
    // the layout is reported to them afterwards.
    files.moveFiles();
    image.set(Utilities::Keys::kFlagCloneInProgressIndicator, true);
    if (deviceCommand* device = image.getDevice())
        switchReadModes(*device, image);
    const bool raw = image.get(Utilities::Keys::kFlagImageRaw);
    if (raw) {
        prepareDiskForExternalFormat(destination);
        keepSourceBootRecord(image, destination);
    } else if (!writeDiskLayout(image, destination)) {
        return;
    }
    files.diskLayoutWritten();
    removeFilesystemsOnDisk(destination, kDestinationDisk, true);
    // Started only after the table is on the disk, so the layout itself is written synchronously.
    // Declared after the cache scope, it is also undone before the final flush and the unlocking.
    AsyncWriting asyncWriting(image, destination);
    bulkAccessForImage(destination, image);
    BootLoaders loaders;
    loaders.find(image, destination);
    // Whatever is still cached is written before the GPT structures are removed and the boot track
    // goes down, so an older block cannot land on top of them later.
    flushAllCaches();
    // A disk that held a GPT and now takes an MBR image keeps no GPT copy
    // a tool could bring back.
    if (imageFormat == kFormatBiosDisk)
        removeGptStructures(destination);
    // The image is read forward and its boot tracks come before the partitions, so this call has
    // to stand ahead of CopyAllPartitions.
    restoreBootTrack(*file, destination);
    detectVorlundVirtualFloppyOfImage();
    CopyAllPartitions(engine, image, destination, false, loaders.grub, loaders.lilo);
    loaders.repair(image, destination);
    FingerPrint(image, destination, "FD");
    if (destination.get(Utilities::Keys::kFlagImageLVM))
        refreshLvmCompatibilityRecord(destination);
    rewriteVirtualFloppyMaps(image, destination);
    // The steps below read and change the restored partitions, so outstanding writes must have
    // ended here. A write that failed is raised now, before anything is reported as done.
    asyncWriting.finish();
    releaseFilesystemsOnDisk(destination, kDestinationDisk);
    if (raw)
        finishDiskExternalFormat(destination);
    performPostCopyDiskOperations(engine, image, destination);
    files.mapProtectedFilesIntoDestinationFilesystem();
    // keepDiskSignature may turn this switch on for the configuration update. The old value is put
    // back afterwards, so the image's setting does not carry over into another operation.
    const bool preserveSignature = image.get(Utilities::Keys::kForceDiskSignaturePreserve);
    keepDiskSignature(image);
    // On a destination with 4096-byte sectors the boot variables are not restored here.
    if (destination.getDriveRecord().bytesPerSector != 4096)
        destinationUefi.restoreVars(image.getDriveRecord(), destination.getDriveRecord(), -1, -1);
    DeferredBootConfigError bootConfig;
    bootConfig.run([&] { updateWindowsDiskConfig(image, destination); });
    TvRegUpd::OsDrives::invalidate();
    fixUefiBootOfDestination(destination);
    // Runs even after a held configuration error, which is the purpose of holding it.
    carryConsoleAgentFiles();
    image.set(Utilities::Keys::kForceDiskSignaturePreserve, preserveSignature);
    finishCopy(engine, image, "ImageToDisk", &destination);
    // The sender is told only after the destination has been flushed, but still before a held
    // error is raised, so a peer is not left waiting.
    if (deviceCommand* device = image.getDevice())
        device->transferComplete();
    bootConfig.raiseIfAny();
}

void CopyPartToPart(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, std::uint8_t)
{
    Core::TraceScope scope("CopyPartToPart");
    // The caller has already selected both volumes; every later step uses these two indexes.
    const std::size_t from = source.getCurrentVolume();
    const std::size_t to = destination.getCurrentVolume();
    requirePlannedSectorSizes(source, destination, static_cast<std::int64_t>(from));
    UefiBootEntries sourceUefi(source);
    UefiBootEntries destinationUefi(destination, static_cast<int>(to));
    sourceUefi.captureVars(source.getDriveRecord());
    // Indexing stays off through the measuring pass and is switched on for the real copy.
    source.setIndexing(0);
    assignNewPartitionProperties(source, destination, from, to);
    collectDestinationBadClusters(destination, destination.getPartition(to).firstSector);
    ProtectedFiles files(settingsStore(), source, destination);
    if (!prepareProtectedFiles(files, static_cast<int>(from), static_cast<int>(to)))
        return;
    engine.paintProgressScreen2(&source, &destination, &source);
    if (checkVirtualPartitionData(source, destination, true) || !ConfirmSystemIdChanges(source, destination, 1))
        return;
    const bool added = destination.get(Utilities::Keys::kGetAddPartition);
    if (!AskToProceed(added ? QUESTION_PROCEED_WITH_PARTITION_COPY_NEW_PARTITION : QUESTION_PROCEED_WITH_PARTITION_COPY,
                      false))
        return;
    removeFilesystemsOnPartition(source, static_cast<std::uint64_t>(source.getPartition(from).firstSector), false);
    // A partition just added holds nothing that could be mounted, so only an existing one is
    // released.
    if (!added)
        removeFilesystemsOnPartition(destination, static_cast<std::uint64_t>(destination.getPartition(to).firstSector),
                                     true);

    // Both ends are taken by one locker, so the copy starts only when source and destination are
    // both locked.
    VolumesLocker lock(&source, &destination, true, snapshotMode());
    if (!lock.allLocked())
        return;
    CacheScope caches;
    // The refusals come after the lock, when the volumes can no longer change, and before
    // prepareDestinationPartition, the first step that works on the destination partition.
    refuseLogicalVolumeIntoPartition(source, destination, from, to, added);
    refusePartitionThatDoesNotFit(engine, source, destination, from, to);
    // A sector copy cut to a smaller partition cannot be read.
    refuseSectorRestoreThatDoesNotFit(engine, source, destination, from, to);
    hasBitLockerVolume(destination, destination.getDriveRecord().partitions, destination.getPartition(to).firstSector);
    prepareDestinationPartition(source, destination);
    files.moveFiles();
    source.set(Utilities::Keys::kFlagCloneInProgressIndicator, true);
    setupDestinationPartition(source, destination, added);
    decideTrimSectors(destination, static_cast<int>(to));
    engine.displayMessage(MSG_CHECKING_DIRECTORY_STRUCTURES);
    // A placeholder until the measuring pass has built up the real total.
    source.setProgressTotal(1);
    // The partition is walked twice: with the check pass on it is only measured, with it off it is
    // copied. Leaving the switch on would make the second walk another measurement.
    source.setCheckPass(true);
    CopyPartition(engine, source, destination, from, to);
    source.setCheckPass(false);
    source.setIndexing(1);
    engine.displayMessage(MSG_COPYING_PARTITION);
    CopyPartition(engine, source, destination, from, to);
    FingerPrint(source, destination, "PP");
    zeroDiskSignature(source, destination);
    // Mirrors the removal above: an added partition was never taken, so there is nothing to
    // release.
    if (!added)
        releaseFilesystem(destination, static_cast<std::uint64_t>(destination.getPartition(to).firstSector));
    files.mapProtectedFilesIntoDestinationFilesystem();
    // Real indexes are passed here, where the disk copies pass -1, so the variables are handled
    // for this one partition.
    destinationUefi.restoreVars(source.getDriveRecord(), destination.getDriveRecord(), static_cast<int>(from),
                                       static_cast<int>(to));
    DeferredBootConfigError bootConfig;
    bootConfig.run([&] { updateWindowsPartitionConfig(source, destination); });
    TvRegUpd::OsDrives::invalidate();
    finishCopy(engine, source, "PartitionToPartition", &destination);
    bootConfig.raiseIfAny();
}

void CopyPartToFile(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& image, std::uint8_t mode)
{
    Core::TraceScope scope("CopyPartToFile");
    TovImage_11* file = dynamic_cast<TovImage_11*>(&image);
    if (file == nullptr)
        return;
    detectVorlundVirtualFloppy(source);
    file->SetExtension(mode != 0);
    const bool bitLocker = hasBitLockerPartition(source.getDriveRecord());
    if (source.getPartitionCount() == 1) {
        engine.paintProgressScreen2(&source, &image, &source);
        if (bitLocker) {
            // A single BitLocker partition is not compressed. Both settings are needed: the zero
            // level alone would make decideCompression ask, and the asked flag alone would leave
            // an earlier level in force.
            source.set(Utilities::Keys::kFlagImplode, 0);
            cloneOperationFlags().compressionAsked = true;
        }
    } else {
        engine.paintProgressScreen(&source, &image);
        engine.displayMessage(MSG_NB_OF_PARTITIONS_SELECTED, static_cast<int>(source.getPartitionCount()));
    }
    decideCompression(engine, source, mode);
    if (!proceedWithCapture(source, image, mode, QUESTION_PROCEED_WITH_PARTITION_BACKUP_TO_CD_R,
                            bitLocker ? QUESTION_PROCEED_WITH_BITLOCKER_PART_DUMP : QUESTION_PROCEED_WITH_PARTITION_DUMP))
        return;

    // The volumes are locked before their filesystems are dropped, the other way round from the
    // disk capture.
    VolumesLocker lock(&source, nullptr, false, snapshotMode());
    if (!lock.allLocked())
        return;
    for (const ImagePartitionRecord& entry : source.getDriveRecord().partitions)
        removeFilesystemsOnPartition(source, static_cast<std::uint64_t>(entry.firstSector), false);
    engine.displayMessage(MSG_COPYING_SELECTED_PARTITIONS);
    // Left empty: a partition capture does not test the master boot record. The holders are there
    // because CopyAllPartitions takes them.
    BootLoaders loaders;
    captureImage(engine, source, *file, loaders, "PartitionToImage");
}

void CopyFileToPart(CloneEngineCalls& engine, ClonePoint& image, ClonePoint& destination, std::uint8_t)
{
    Core::TraceScope scope("CopyFileToPart");
    // Anything but an image file is turned away silently, before a check or a question.
    if (dynamic_cast<TovImage_11*>(&image) == nullptr)
        return;
    checkBeforeWriting(image, false);
    const std::size_t from = image.getCurrentVolume();
    const std::size_t to = destination.getCurrentVolume();
    requirePlannedSectorSizes(image, destination, static_cast<std::int64_t>(from));
    UefiBootEntries destinationUefi(destination, static_cast<int>(to));
    image.setIndexing(0);
    assignNewPartitionProperties(image, destination, from, to);
    collectDestinationBadClusters(destination, destination.getPartition(to).firstSector);
    ProtectedFiles files(settingsStore(), image, destination);
    if (!prepareProtectedFiles(files, static_cast<int>(from), static_cast<int>(to)))
        return;
    engine.paintProgressScreen2(&image, &destination, &image);
    if (!image.get(Utilities::Keys::kFlagWrite))
        engine.displayMessage(MSG_DISK_WRITING_DISABLED);
    if (checkVirtualPartitionData(image, destination, true) || !ConfirmSystemIdChanges(image, destination, 1))
        return;
    const bool added = destination.get(Utilities::Keys::kGetAddPartition);
    if (!AskToProceed(added ? QUESTION_PROCEED_WITH_PARTITION_LOAD : QUESTION_OVERWRITE_DEST_PARTITION, false))
        return;

    // On again before the data is read; it was off only during the preparation.
    image.setIndexing(1);
    const ImagePartitionRecord& entry = image.getPartition(from);
    // An entry that does not say how much is used counts in full: 0 used of 204,800 sectors gives
    // a total of 204,800.
    image.setProgressTotal(static_cast<std::uint64_t>(entry.sectorsUsed != 0 ? entry.sectorsUsed : entry.sectorCount));
    // A later partition is reached at its place in the image; without one,
    // by reading the partitions before it as the image's check does.
    if (from > 0) {
        // A start position of zero means that none was recorded. The first partition needs no
        // positioning at all.
        if (entry.startPosition != 0) {
            engine.displayMessage(MSG_POSITIONING_TO_PARTITION, static_cast<int>(from));
        } else {
            // Only an image file can be read through from its start.
            auto* file = dynamic_cast<TovImage_11*>(&image);
            if (file == nullptr)
                raiseUsageError(static_cast<int>(ERROR_SOURCE_PARTITION_NOT_FOUND), static_cast<int>(from) + 1,
                                image.getName().c_str());
            engine.displayMessage(MSG_FINDING_PARTITION, static_cast<int>(from) + 1);
            // For partition index 2 this reads partitions 0 and 1 and leaves the image where 2
            // begins. It runs before the destination is locked or its filesystem removed, so a
            // fault found on the way leaves the destination as it was.
            checkImagePartitionsBefore(engine, *file, from);
        }
    }
    if (!added)
        removeFilesystemsOnPartition(destination, static_cast<std::uint64_t>(destination.getPartition(to).firstSector),
                                     true);
    engine.displayMessage(MSG_LOADING_PARTITION);

    // Only the destination is locked, as the source is a file.
    VolumesLocker lock(nullptr, &destination, true, 2);
    if (!lock.allLocked())
        return;
    CacheScope caches;
    // All four refusals come before prepareDestinationPartition, so a restore that cannot fit ends
    // with the old partition still in place.
    refuseLogicalVolumeIntoPartition(image, destination, from, to, added);
    refuseSectorRestoreThatDoesNotFit(engine, image, destination, from, to);
    refusePartitionThatDoesNotFit(engine, image, destination, from, to);
    refuseFatRestoreThatDoesNotFit(engine, image, destination, from, to);
    hasBitLockerVolume(destination, destination.getDriveRecord().partitions, destination.getPartition(to).firstSector);
    prepareDestinationPartition(image, destination);
    files.moveFiles();
    image.set(Utilities::Keys::kFlagCloneInProgressIndicator, true);
    if (deviceCommand* device = image.getDevice())
        switchReadModes(*device, image);
    setupDestinationPartition(image, destination, added);
    decideTrimSectors(destination, static_cast<int>(to));
    // Started after the partition is set up, so that it covers the restored data and not the
    // changes to the table.
    AsyncWriting asyncWriting(image, destination);
    bulkAccessForImage(destination, image);
    CopyPartition(engine, image, destination, from, to);
    FingerPrint(image, destination, "FP");
    zeroDiskSignature(image, destination);
    // Before the filesystem is released and the post-copy steps work on the partition, for they
    // need every write completed.
    asyncWriting.finish();
    if (!added)
        releaseFilesystem(destination, static_cast<std::uint64_t>(destination.getPartition(to).firstSector));
    performPostCopyPartitionOperations(engine, image, destination, from, to);
    files.mapProtectedFilesIntoDestinationFilesystem();
    destinationUefi.restoreVars(image.getDriveRecord(), destination.getDriveRecord(), static_cast<int>(from),
                                       static_cast<int>(to));

    // A lock of the whole disk, on top of the partition's volume lock. It is held through the
    // configuration update and finishCopy; a refusal returns without running either.
    DestinationDiskLocker diskLock(destination, 2);
    if (!diskLock.mayWrite())
        return;
    DeferredBootConfigError bootConfig;
    bootConfig.run([&] { updateWindowsPartitionConfig(image, destination); });
    TvRegUpd::OsDrives::invalidate();
    carryConsoleAgentFiles();
    finishCopy(engine, image, "ImageToPartition", &destination);
    if (deviceCommand* device = image.getDevice())
        device->transferComplete();
    // Last of all, after the flush, the statistics and the word to the device, so that a
    // configuration error costs none of them.
    bootConfig.raiseIfAny();
}

} // namespace Tovra
