#include "tovra/src/core/operations/CopyOperations/CopyDispatch.h"
#include "tovra/src/core/run/Progress/StatisticalLog.h"
#include "Utilities/Settings/SettingKeys.h"

#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"
#include "tovra/src/core/operations/CopyOperations/CloneOperationFlags.h"
#include "tovra/src/core/operations/CopyOperations/CopyRoutines.h"
#include "tovra/src/core/operations/CopyOperations/Crc32Operations.h"
#include "tovra/src/core/operations/CopyOperations/PartitionLoop.h"
#include "tovra/src/core/operations/CopyOperations/VirtualImage.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/images/ImageFile/ImageCheck.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/targets/Locking/VolumesLocker.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/Progress/ReadBackStep.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/drivers/RawCopy/DcCopyAll.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/base/TransferOptions.h"

#include <cstdio>
#include <string>

namespace Tovra {

namespace {

bool needsDestination(TransferOption code)
{
    return (code >= OPTION_DISK_TO_DISK && code <= OPTION_FILE_TO_DISK) ||
           (code >= OPTION_PART_TO_PART && code <= OPTION_FILE_TO_PART);
}

// The image read as its check reads it, its partitions by the copy
// drivers, with nothing written: all of them, or those below count.
PartitionWalk imageCheckWalk(CloneEngineCalls& engine, std::size_t count = 0)
{
    return [&engine, count](TovImage_11& opened) {
        opened.setCheckPass(false);
        opened.set(Utilities::Keys::kNoWrite, true);
        if (count == 0)
            ProcessAllPartitions(engine, opened, opened);
        for (std::size_t i = 0; i < count; ++i) {
            userInterrupt();
            CopyPartition(engine, opened, opened, i, i);
        }
        opened.set(Utilities::Keys::kNoWrite, false);
    };
}

// The whole check's walk, counting up through the image's used sectors on
// its own; withScreen paints the progress screen for the image first.
PartitionWalk countedCheckWalk(CloneEngineCalls& engine, bool withScreen)
{
    return [&engine, withScreen, walk = imageCheckWalk(engine)](TovImage_11& opened) {
        opened.setProgressTotal(opened.getDriveRecord().estimatedUsed);
        opened.setProgressDone(0);
        if (withScreen)
            engine.paintProgressScreen(&opened, nullptr);
        walk(opened);
        opened.setProgressDone(opened.getProgressTotal());
        engine.paintPercentCopied();
    };
}

[[noreturn]] void raiseCheckFailed(TovImage_11& image, const std::string& fault)
{
    char text[kFormatBufferSize];
    std::snprintf(text, sizeof text, getMessageText(ERROR_IMAGE_INTEGRITY_CHECK_FAILED).c_str(),
                  displayImageName(image.getName()).c_str(), fault.c_str());
    throw GError(GError::ImageCorrupt, static_cast<int>(ERROR_IMAGE_INTEGRITY_CHECK_FAILED), text, false);
}

// Operations 70, 71, 74 and 75 on the source and its list.
void runListOperation(CloneEngineCalls& engine, TransferOption code, ClonePoint& source, ClonePoint* destination)
{
    CRCImage* list = destination != nullptr ? crcListOf(*destination) : nullptr;
    if (list == nullptr)
        raiseSystemError(static_cast<int>(ERROR_NO_SINK));
    switch (code) {
    case OPTION_CRC32_DISK_CREATE: CRC32DiskCreate(engine, source, *list); break;
    case OPTION_CRC32_DISK_VERIFY: CRC32DiskVerify(engine, source, *list); break;
    case OPTION_CRC32_PART_CREATE: CRC32PartCreate(engine, source, *list); break;
    default: CRC32PartVerify(engine, source, *list); break;
    }
}

// A passed check's verdict, already on the status line, also waits in a
// notice for the user to go on (the status line is cleared when the
// operation ends); a sure run keeps to the status line.
void showVerdict(CloneEngineCalls& engine, const std::string& text)
{
    if (!engineRunFlags().sureMode)
        engine.askQuestion(getMessageText(REQ_VERIFY_COMPLETE_TITLE).c_str(), text.c_str());
}

} // namespace

void CheckDiskIntegrity(CloneEngineCalls& engine, ClonePoint& source, ClonePoint&)
{
    Core::TraceScope scope("CheckDiskIntegrity");
    engine.paintProgressScreen(&source, &source);
    if (!AskToProceed(QUESTION_PROCEED_WITH_INTEGRITY_CHECK, true))
        return;
    removeFilesystemsOnDisk(source, kSourceDisk, false);
    engine.displayMessage(MSG_CHECKING_DIRECTORY_STRUCTURES);
    source.setIndexing(0);
    // The check keeps no image: no partition index is collected for it.
    struct NoIndexScope {
        bool kept = engineRunFlags().noImageIndex;
        NoIndexScope() { engineRunFlags().noImageIndex = true; }
        ~NoIndexScope() { engineRunFlags().noImageIndex = kept; }
    } noIndex;
    source.setProgressTotal(1);
    VolumesLocker lock(&source, nullptr, false, legacyRunFlags().snapshotMode);
    if (!lock.allLocked())
        return;
    source.setCheckPass(true);
    ProcessAllPartitions(engine, source, source);
    source.getDriveRecord().estimatedUsed = source.getProgressTotal();
    source.setCheckPass(false);
    source.setIndexing(1);
    source.set(Utilities::Keys::kNoWrite, true);
    ProcessAllPartitions(engine, source, source);
    source.setProgressDone(source.getProgressTotal());
    source.set(Utilities::Keys::kNoWrite, false);
    engine.paintPercentCopied();
    generateStatisticalLog("CheckDiskIntegrity");
    if (!engineRunFlags().exitAfterClone) {
        engine.displayMessage(REQ_VERIFY_COMPLETE_TXT);
        showVerdict(engine, getMessageText(REQ_VERIFY_COMPLETE_TXT));
    }
}

void checkImageIntegrity(CloneEngineCalls& engine, TovImage_11& image)
{
    Core::TraceScope scope("checkImageIntegrity");
    // The check counts up through the image's used sectors as a restore does.
    const ImageCheckResult result = CheckFileIntegrity(image, countedCheckWalk(engine, true), CheckReads::Direct);
    generateStatisticalLog("CheckImageIntegrity");
    const std::string status = getMessageText(result.passed ? TXT_PASSED : TXT_FAILED);
    engine.displayMessage(MSG_IMAGE_FILE_INTEGRITY_CHECK, status.c_str());
    // A sure run ends on the status line, passed or not.
    if (engineRunFlags().sureMode) {
        engine.displayMessage(MSG_VERIFY_COMPLETE);
    } else if (result.passed && !engineRunFlags().exitAfterClone) {
        char text[kFormatBufferSize];
        std::snprintf(text, sizeof text, getMessageText(MSG_IMAGE_FILE_INTEGRITY_CHECK).c_str(), status.c_str());
        engine.askQuestion(getMessageText(MSG_VERIFY_COMPLETE).c_str(), text);
    }
    if (!result.passed)
        raiseCheckFailed(image, result.message);
}

namespace {

// The image's record, switches and progress, put back after a check walk.
class CheckWalkState {
public:
    explicit CheckWalkState(TovImage_11& image)
        : image_(image), option_(image.getTransferOption()), noWrite_(image.get(Utilities::Keys::kNoWrite)),
          listFile_(image.get(Utilities::Keys::kFlagGenCRC32File)), checkPass_(image.isCheckPass()),
          record_(image.getDriveRecord()), total_(image.getProgressTotal()), done_(image.getProgressDone())
    {
        image.setTransferOption(OPTION_CHECK_FILE);
        // The check adds nothing to a CRC-32 list the operation makes.
        image.set(Utilities::Keys::kFlagGenCRC32File, false);
    }
    ~CheckWalkState()
    {
        image_.setTransferOption(option_);
        image_.set(Utilities::Keys::kNoWrite, noWrite_);
        image_.set(Utilities::Keys::kFlagGenCRC32File, listFile_);
        image_.setCheckPass(checkPass_);
        image_.getDriveRecord() = record_;
        image_.setProgressTotal(total_);
        image_.setProgressDone(done_);
    }
    CheckWalkState(const CheckWalkState&) = delete;
    CheckWalkState& operator=(const CheckWalkState&) = delete;

private:
    TovImage_11& image_;
    TransferOption option_;
    bool noWrite_;
    bool listFile_;
    bool checkPass_;
    ImageDriveRecord record_;
    std::uint64_t total_;
    std::uint64_t done_;
};

} // namespace

bool capturedImageIsReadBack(TovImage_11& image)
{
    // Only a file can be read back: a tape, pipe, disc or peer keeps what it was sent.
    deviceCommand* device = image.getDevice();
    return device != nullptr && device->getDeviceType() == kDeviceImageFile && !device->forcesSpanning();
}

void checkCapturedRecords(CloneEngineCalls& engine, TovImage_11& image)
{
    Core::TraceScope scope("checkCapturedRecords");
    if (!capturedImageIsReadBack(image))
        return;
    ImageCheckResult result;
    {
        const CheckWalkState state(image);
        // The read-back is a step of the capture's progress of its own.
        const ReadBackStep step(image);
        result = CheckFileIntegrity(image, countedCheckWalk(engine, false));
    }
    if (!result.passed)
        raiseCheckFailed(image, result.message);
}

void checkImagePartitionsBefore(CloneEngineCalls& engine, TovImage_11& image, std::size_t index)
{
    Core::TraceScope scope("checkImagePartitionsBefore");
    // The walk is the image's check: its record, switches and progress are
    // the restore's again after it.
    const CheckWalkState state(image);
    try {
        imageCheckWalk(engine, index)(image);
        checkDecompressionErrors();
    } catch (const GError& error) {
        if (error.getType() == GError::Declined)
            throw;
        raiseCheckFailed(image, error.getText());
    }
}

namespace {

bool writesDestination(TransferOption code)
{
    return code == OPTION_DISK_TO_DISK || code == OPTION_FILE_TO_DISK || code == OPTION_PART_TO_PART ||
           code == OPTION_FILE_TO_PART || code == OPTION_DISK_TO_FILE || code == OPTION_PART_TO_FILE;
}

bool hasPeerChannel(ClonePoint* point)
{
    deviceCommand* device = point != nullptr ? point->getDevice() : nullptr;
    return device != nullptr && device->getRemoteComm() != nullptr;
}

std::shared_ptr<GError> dispatch(CloneEngineCalls& engine, bool flushCaches)
{
    Core::TraceScope scope("TovraClonerImpl", "copy");
    ClonePoint* source = engine.getCurrentSource();
    ClonePoint* destination = engine.getCurrentDestination();
    const TransferOption code = source->getTransferOption();
    std::shared_ptr<GError> result;
    if (needsDestination(code) && (destination == nullptr || destination == engine.getDefaultDestination()))
        raiseSystemError(static_cast<int>(ERROR_NO_SINK));
    cloneOperationFlags().imageCreated = false;
    // A writer takes only a destination the gate before the first write passed.
    if (writesDestination(code) && destination != nullptr)
        (void)requireDestinationPlan(*destination);
    const std::uint8_t mode = source->getSizeAllocationMode();
    if (destination != nullptr)
        destination->setSizeAllocationMode(mode);

    // A virtual disk is captured to and restored from as a disk: the copy
    // drivers see a disk-to-disk copy.
    const bool virtualDisk =
        dynamic_cast<VirtualImage*>(source) != nullptr || dynamic_cast<VirtualImage*>(destination) != nullptr;
    TransferOption routine = code;
    if (virtualDisk && code == OPTION_FILE_TO_PART)
        routine = OPTION_PART_TO_PART;
    else if (virtualDisk && (code == OPTION_DISK_TO_FILE || code == OPTION_FILE_TO_DISK || code == OPTION_PART_TO_FILE))
        routine = OPTION_DISK_TO_DISK;
    if (routine != code)
        source->setTransferOption(routine);
    switch (routine) {
    case OPTION_DISK_TO_DISK: CopyDiskToDisk(engine, *source, *destination, mode); break;
    case OPTION_DISK_TO_FILE: CopyDiskToFile(engine, *source, *destination, mode); break;
    case OPTION_FILE_TO_DISK: CopyFileToDisk(engine, *source, *destination, mode); break;
    case OPTION_PART_TO_PART: CopyPartToPart(engine, *source, *destination, mode); break;
    case OPTION_PART_TO_FILE: CopyPartToFile(engine, *source, *destination, mode); break;
    case OPTION_FILE_TO_PART: CopyFileToPart(engine, *source, *destination, mode); break;
    case OPTION_CHECK_DISK: CheckDiskIntegrity(engine, *source, *destination); break;
    case OPTION_CHECK_FILE:
        if (TovImage_11* image = dynamic_cast<TovImage_11*>(source))
            checkImageIntegrity(engine, *image);
        else if (virtualDisk)
            CheckDiskIntegrity(engine, *source, *source);
        break;
    case OPTION_CRC32_DISK_CREATE:
    case OPTION_CRC32_DISK_VERIFY:
    case OPTION_CRC32_PART_CREATE:
    case OPTION_CRC32_PART_VERIFY: runListOperation(engine, code, *source, destination); break;
    case OPTION_CRC32_DUMP_CREATE:
        if (TovImage_11* image = dynamic_cast<TovImage_11*>(source))
            image->CRC32DumpCreate(*image, imageCheckWalk(engine));
        break;
    case OPTION_CRC32_DUMP_VERIFY:
        if (TovImage_11* image = dynamic_cast<TovImage_11*>(source))
            image->CRC32DumpVerify(*image, imageCheckWalk(engine));
        break;
    default: break;
    }

    if (flushCaches)
        flushAllCaches();
    // The peer's disks go with the link that serves them: the points hold
    // its device, and the next operation connects again.
    if (hasPeerChannel(source) || hasPeerChannel(destination))
        removeRemoteDisks();
    if (result == nullptr)
        engine.resetClonePoints(true);
    return result;
}

} // namespace

std::shared_ptr<GError> runCopyOperation(CloneEngineCalls& engine, bool flushCaches)
{
    // The operation's error is its result; the points stay current for the
    // report.
    try {
        return dispatch(engine, flushCaches);
    } catch (const GError& error) {
        // A user's abort ends the run, not just the operation.
        if (error.getType() == GError::Declined)
            throw;
        return std::make_shared<GError>(error);
    }
}

} // namespace Tovra
