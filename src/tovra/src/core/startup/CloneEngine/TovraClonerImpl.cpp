/*
 * Runs clone operations from start to finish, for a script or the menus through runMainScript and
 * for a single command built as switch text through runCommandText. Both let chooseOperation set
 * the current points, call copy, and use ResetState to clear what the operation left in the
 * points, the settings and the shared run flags. Output goes either to the attached interface or
 * to a ConsoleProgress, and the methods choose between them by testing ui_. Much of the state is
 * global (clone arguments, legacy flags, engine flags), so the order of the steps matters
 * throughout.
 */
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"

#include "Core/ProgramFile.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/IdentifierConversion/IdentifierConversion.h"
#include "Filesystem/PathGrammar/PathGrammar.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/operations/CopyOperations/CloneOperationFlags.h"
#include "tovra/src/core/operations/CopyOperations/CopyDispatch.h"
#include "tovra/src/core/operations/CopyOperations/OperationPoints.h"
#include "tovra/src/core/operations/OperationSetup/PeerOperation.h"
#include "tovra/src/core/targets/DiskTable/DiskGlobals.h"
#include "tovra/src/core/startup/CloneEngine/ConsoleProgress.h"
#include "tovra/src/core/startup/EndOfRun/AbortReport.h"
#include "tovra/src/core/startup/EndOfRun/EndOfOperation.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/targets/Locking/ForceLockAnswers.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/drivers/Ntfs/Load/SkipSectors.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/drivers/ReplacementFiles/ReplacementFiles.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/operations/Switches/Passes/SwitchPasses.h"
#include "tovra/src/core/targets/Tape/TapeDriver.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/boot/VirtualFloppy/VirtualFloppy.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include <Poco/Util/AbstractConfiguration.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

namespace Tovra {

namespace {

constexpr const char* kTraceClass = "TovraClonerImpl";

using Utilities::StringTableEntry;

// The placeholders have to match the calls that print these texts. The surface scan message takes
// %s and not a number format because its caller turns the sector count into a string first, and
// the stats message takes the file name.
const StringTableEntry kEngineMessages[] = {
    {"ERROR_OPENING_STATS_NOT_DUMPED", ERROR_OPENING_STATS_NOT_DUMPED, "Error opening %s - stats not dumped\n"},
    {"TXT_STATS_DUMP", TXT_STATS_DUMP, "Stats Dump"},
    {"ERROR_LFO_INVALID_FILE_PATH", ERROR_LFO_INVALID_FILE_PATH, "The specified file path was invalid"},
    {"ERROR_LFO_NO_ERROR", ERROR_LFO_NO_ERROR, "No error"},
    {"ERROR_LFO_CANT_FIND_DRIVE_WITH_FINGERPRINT", ERROR_LFO_CANT_FIND_DRIVE_WITH_FINGERPRINT,
     "Can't find drive with specified disk identification. You may need to load additional drivers to access "
     "this drive."},
    {"ERROR_LFO_INVALID_FINGERPRINT_FORMAT", ERROR_LFO_INVALID_FINGERPRINT_FORMAT,
     "Invalid disk identification format"},
    {"ERROR_LFO_INVALID_PARTITION_OFFSET_FORMAT", ERROR_LFO_INVALID_PARTITION_OFFSET_FORMAT,
     "Invalid partition offset format"},
    {"ERROR_LFO_MISSING_FINGERPRINT_ID", ERROR_LFO_MISSING_FINGERPRINT_ID, "Missing disk identification"},
    {"ERROR_LFO_INVALID_PARTITION_OFFSET", ERROR_LFO_INVALID_PARTITION_OFFSET, "Invalid partition offset"},
    {"ERROR_LFO_UNABLE_TO_READ_DRIVE", ERROR_LFO_UNABLE_TO_READ_DRIVE,
     "Unable to read disk identification area on drive"},
    {"ERROR_LFO_UNKNOWN_ERROR", ERROR_LFO_UNKNOWN_ERROR, "Unknown LFO Volume ID error"},
    {"MSG_DEST_PARTITION_SURFACE_SCAN", MSG_DEST_PARTITION_SURFACE_SCAN,
     "Destination partition surface scan - %s sectors to go"},
    {"MSG_DISPLAY_ENTER_CHAR", MSG_DISPLAY_ENTER_CHAR, ""},
};
const Utilities::StringTable kEngineMessageTable(kEngineMessages, std::size(kEngineMessages));


Utilities::ConfigurationRef settings(Corvane::CorvaneMgr& manager)
{
    Utilities::ConfigurationRef store;
    manager.getConfiguration(store);
    return store;
}

// The run flags the loop reads.
bool interactiveFlag()
{
    return cloneArguments().interactiveRun;
}
bool commandGivenFlag()
{
    return cloneArguments().commandLineOperation;
}

// Rewrites a disk identification in place; other text is left as it is. matched is only ever set
// to true here, so the caller has to start it at false. The converted text must fit the same
// buffer and is cut at size - 1 characters if it does not.
void convertArgument(char* text, std::size_t size, bool& matched)
{
    if (!Filesystem::isFingerprintIdentifier(ExtLib::narrowToUcs2(text), false))
        return;
    matched = true;
    std::string converted;
    Filesystem::LfoIdentifierStatus status;
    Filesystem::convertFingerprintIdentifier(text, converted, status);
    if (status.getCode() != 0)
        raiseUsageError(static_cast<int>(mapLfoVolumeIdErrorToTovraErrorId(status.getCode())));
    std::snprintf(text, size, "%s", converted.c_str());
}

} // namespace

// Null when the manager's engine is not a TovraClonerImpl, so callers have to test the result.
TovraClonerImpl* getTovraClonerImpl(Corvane::CorvaneMgr& manager)
{
    return dynamic_cast<TovraClonerImpl*>(getCloneEngine(manager));
}

// A code outside 0 to 6 gives the unknown error: 2 becomes ERROR_LFO_INVALID_FINGERPRINT_FORMAT,
// while 9 becomes ERROR_LFO_UNKNOWN_ERROR.
std::uint32_t mapLfoVolumeIdErrorToTovraErrorId(int code)
{
    switch (code) {
    case 0: return ERROR_LFO_NO_ERROR;
    case 1: return ERROR_LFO_CANT_FIND_DRIVE_WITH_FINGERPRINT;
    case 2: return ERROR_LFO_INVALID_FINGERPRINT_FORMAT;
    case 3: return ERROR_LFO_INVALID_PARTITION_OFFSET_FORMAT;
    case 4: return ERROR_LFO_MISSING_FINGERPRINT_ID;
    case 5: return ERROR_LFO_INVALID_PARTITION_OFFSET;
    case 6: return ERROR_LFO_UNABLE_TO_READ_DRIVE;
    default: return ERROR_LFO_UNKNOWN_ERROR;
    }
}

// From here on either ui_ or console_ is set. The other methods use console_ without a test once
// they have found ui_ null, so this pairing must hold for the engine's whole life.
TovraClonerImpl::TovraClonerImpl(Corvane::CorvaneMgr& manager, OldTovraUI* ui) : manager_(manager)
{
    Core::TraceScope scope(kTraceClass, "TovraClonerImpl");
    if (ui != nullptr)
        attachInterface(*ui);
    else
        console_ = std::make_unique<ConsoleProgress>();
}

void TovraClonerImpl::attachInterface(OldTovraUI& ui)
{
    // The console goes first: its destructor hands back the interface callback and the progress
    // source where they are still its own. This also lets an interface be attached to an engine
    // that began on the console.
    console_.reset();
    ui_ = &ui;
    ui_->loadTexts();
    // Kept as a pointer of its own so that the destructor can remove the listener without calling
    // the interface.
    uiListener_ = ui_->getProgressListener();
    if (uiListener_ != nullptr)
        addListener(uiListener_);
}

void TovraClonerImpl::showProgressLine(ProgressSink& sink)
{
    // The qualifier is needed: inside the class the plain name finds this method and hides the
    // free function.
    Tovra::showProgressLine(sink, getCurrentSource());
}

std::string TovraClonerImpl::partitionText(ClonePoint& point) const
{
    return describePartition(point);
}

TovraClonerImpl::~TovraClonerImpl()
{
    // The interface may be gone already: only its listener is forgotten.
    if (uiListener_ != nullptr)
        removeListener(uiListener_);
}

std::ostream& TovraClonerImpl::diagnostic(std::ostream& out)
{
    dumpClonePoints(out);
    return out;
}

std::shared_ptr<GError> TovraClonerImpl::copy(bool flushCaches)
{
    Core::TraceScope scope(kTraceClass, "copy");
    if (ui_ != nullptr)
        ui_->resetProgressLine();
    else
        console_->sink().restartLine();
    return runCopyOperation(*this, flushCaches);
}

// Frees the points of the last operation, so pointers taken from getCurrentSource or
// getCurrentDestination before this call may be dead after it. It also puts the span split back,
// which runCommandText replaces for its own command: a user's split of 5000 is stored as 5000, and
// without one the largest signed 64-bit value is stored.
void TovraClonerImpl::prepareClonePoints(bool keepSettings)
{
    Core::TraceScope scope(kTraceClass, "prepareClonePoints");
    resetClonePoints(keepSettings);
    if (ui_ != nullptr)
        ui_->resetProgressRecord();
    else
        console_->sink().finish();
    Utilities::ConfigurationRef store = settings(manager_);
    std::uint64_t split = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (store.get(Utilities::Keys::kHaveUserDefinedSplit))
        split = store.get(Utilities::Keys::kUserDefinedSplit);
    store.set(Utilities::Keys::kSpanSplit, split);
}

// Returns an error or null, but null does not mean that there is something to run: the menus may
// have been left without a choice. Callers therefore test operationChosen as well. The current
// points must be at their defaults on entry, since the new ones overwrite the pointers without
// deleting what was there.
std::shared_ptr<GError> TovraClonerImpl::chooseOperation(bool& stop)
{
    Core::TraceScope scope(kTraceClass, "chooseOperation");
    // Menus need an interactive run with no operation on the command line and no batch flag.
    // runCommandText sets all three the other way and so always takes the switched path.
    const bool showMenus = interactiveFlag() && !commandGivenFlag() && !legacyRunFlags().batch;
    // A point that cannot be made (an image that does not open, a disk
    // that is not there) is the operation's error. The operation the
    // switches give is set up below the interface; only the menus need it.
    ClonePoint* source = nullptr;
    try {
        if (!showMenus)
            source = setUpSwitchedOperation();
        else if (ui_ != nullptr)
            source = ui_->interactiveRun(true, stop);
        else
            refuseMenusWithoutScreen();
    } catch (const GError& error) {
        // A user's abort ends the run, not just the operation.
        if (error.getType() == GError::Declined)
            throw;
        return std::make_shared<GError>(error);
    }
    if (source != nullptr) {
        setCurrentSource(source);
        // Without a sink the default destination stays current, so the destination is never null
        // after this.
        if (ClonePoint* sink = source->getSink())
            setCurrentDestination(sink);
    }
    return nullptr;
}

// Turns disk identifications in the source and destination arguments into the form the rest of the
// engine reads, and then the partition offsets that came with them into partition numbers. It has
// to run before chooseOperation, which builds the points from these arguments.
void TovraClonerImpl::processDriveMatchingArguments()
{
    Core::TraceScope scope(kTraceClass, "processDriveMatchingArguments");
    CloneArguments& args = cloneArguments();
    bool sourceMatched = false;
    bool destinationMatched = false;
    // The operation the switches gave: the points take it only once it runs.
    const TransferOption option = getCurrentTransferOption();
    convertArgument(args.sourceText, sizeof args.sourceText, sourceMatched);
    // Checking an image needs a file path, so an argument that turned out to name a disk is a
    // usage error for that option.
    if (sourceMatched && option == OPTION_CHECK_FILE)
        raiseUsageError(static_cast<int>(ERROR_LFO_INVALID_FILE_PATH));
    convertArgument(args.destinationText, sizeof args.destinationText, destinationMatched);
    if (destinationMatched && option == OPTION_CHECK_FILE)
        raiseUsageError(static_cast<int>(ERROR_LFO_INVALID_FILE_PATH));
    // The partitions named with a matched disk are their start sectors,
    // cut off the texts by the switch: each becomes the number of the
    // partition starting there.
    const auto toNumbers = [](const char* diskText, std::int32_t* values, std::size_t count) {
        // The disk number is read from the text convertArgument has already rewritten, so this
        // cannot move above those calls. It counts from one there and from zero in the conversion:
        // disk 2 is passed on as 1.
        const int disk = Filesystem::getLfoIdentifierDiskNumber(ExtLib::narrowToUcs2(diskText)) - 1;
        if (!Filesystem::convertPartitionOffsetsToIndices(disk, values, count))
            raiseUsageError(static_cast<int>(ERROR_LFO_INVALID_PARTITION_OFFSET));
    };
    // Only the sides that name a partition are converted; whole-disk operations have no offsets to
    // turn into numbers. With three source partitions listed, sourcePartition takes element 2, and
    // an empty list leaves it unchanged.
    if (option == OPTION_PART_TO_FILE && sourceMatched) {
        const auto count = static_cast<std::size_t>(args.sourcePartitionCount);
        toNumbers(args.sourceText, args.sourcePartitionList, count);
        // The first named, listed last.
        if (count != 0)
            args.sourcePartition = args.sourcePartitionList[count - 1];
    } else if (option == OPTION_FILE_TO_PART && destinationMatched) {
        toNumbers(args.destinationText, &args.destinationPartition, 1);
    } else if (option == OPTION_PART_TO_PART) {
        if (destinationMatched)
            toNumbers(args.destinationText, &args.destinationPartition, 1);
        if (sourceMatched)
            toNumbers(args.sourceText, &args.sourcePartition, 1);
    }
}

// Repeats one cycle of converting arguments, preparing points, choosing, copying and resetting
// until something asks it to stop. An error ends the loop at once and is left in result for the
// caller. exitCode and rebootRequested may both be null.
void TovraClonerImpl::runMainScript(std::shared_ptr<GError>& result, bool* rebootRequested, int* exitCode)
{
    Core::TraceScope scope(kTraceClass, "runMainScript");
    const LegacyRunFlags& flags = legacyRunFlags();
    // The first script line is taken here and the later ones at the foot of the loop, so a cycle
    // works with the line taken just before it.
    if (isScriptMode())
        RunScriptLine();
    if (ui_ != nullptr) {
        if (interactiveFlag())
            ui_->WinAbout();
        // What was queued before the first cycle answers nothing of it.
        FlushMessages(nullptr, 0);
    }
    if (exitCode != nullptr)
        *exitCode = 0;
    TovraState* state = getTovraState(manager_);
    // An error the caller still held from earlier must not be taken for one of this run.
    result.reset();

    bool stop = false;
    do {
        stop = false;
        processDriveMatchingArguments();
        resetTapeState();
        prepareClonePoints(false);
        result = chooseOperation(stop);
        if (result == nullptr && operationChosen()) {
            result = copy(true);
        } else {
            // Nothing was chosen or the choice failed. With the menus this is also how a user
            // leaves the program, so an exit request is looked at here as well as after the reset.
            if (engineRunFlags().exitAfterClone || (state != nullptr && state->isExitRequested()))
                stop = true;
            if (state != nullptr && state->isExitRequested() && exitCode != nullptr)
                *exitCode = state->getExitCode();
        }
        // A question nobody could answer stopped the operation: the run did
        // not do what it was given.
        if (takeUnansweredDecline() && state != nullptr)
            state->requestExit(1);
        // The exit request for an unanswered question comes before this on purpose: ResetState
        // leaves a code that is already requested alone, so the 1 is not replaced by its own 3 or
        // 4. After an error the reset is skipped and the points stay as they were, which lets the
        // statistics below still describe them.
        if (result == nullptr)
            ResetState(rebootRequested);
        // Tested after ResetState, because that call may itself request an exit.
        if (state != nullptr && state->isExitRequested()) {
            if (exitCode != nullptr)
                *exitCode = state->getExitCode();
            stop = true;
        }
        // Leaves before the next script line is fetched, so a failed operation ends the script
        // too.
        if (result != nullptr)
            break;
        // Without a script, only an interactive run with menus goes round again; a given command,
        // batch, wizard or exit-after-clone run is done after one cycle.
        if (commandGivenFlag() || flags.batch || flags.wizard || engineRunFlags().exitAfterClone || !interactiveFlag())
            stop = true;
        // The script's answer replaces the stop worked out above. Otherwise a script in a batch
        // run would end after its first line.
        if (isScriptMode())
            stop = !RunScriptLine();
    } while (!stop);

    if (flags.statisticsAfterRun)
        statDump();
    if (flags.blind) {
        std::fputs("\nFinished.\n", stdout);
        std::fflush(stdout);
        std::fflush(stderr);
    }
}

// Closes one operation and makes the engine ready for the next. The first half reads the points
// and the operation flags to settle the log target, the exit code and the end of the run; the
// second half clears them. A step moved across that border would decide on values already wiped.
void TovraClonerImpl::ResetState(bool* rebootRequested)
{
    Core::TraceScope scope(kTraceClass, "ResetState");
    Utilities::ConfigurationRef store = settings(manager_);
    if (store)
        clearVolumeSettings();

    // The image's device may belong to either side, depending on whether the operation read or
    // wrote an image, so the destination is asked when the source has none.
    deviceCommand* device = getCurrentSource()->getDevice();
    if (device == nullptr)
        device = getCurrentDestination()->getDevice();
    const bool toFloppy = store.get(Utilities::Keys::kAbortWriteLogToFloppy);
    const std::string abortPath = store.get(Utilities::Keys::kAbortLogPath);
    // When the device lies on the disk that was just written, the abort log is switched to floppy.
    // A lastWrittenDiskNumber of -1 matches no disk and leaves the setting as it is.
    if (!abortPath.empty() && !toFloppy && lastWrittenDiskNumber != -1 && device != nullptr) {
        std::int64_t start = 0;
        if (device->GetDriveAndStart("aaa", start) == lastWrittenDiskNumber)
            store.set(Utilities::Keys::kAbortWriteLogToFloppy, true);
    }

    TovraState* state = getTovraState(manager_);
    CloneOperationFlags& operation = cloneOperationFlags();
    if (state != nullptr && operation.sourceHoldsBootPartition && getCurrentSource()->getPartitionCount() == 1 &&
        store.get(Utilities::Keys::kRunFromConsole) && !state->isExitRequested()) {
        // Has to come before the partitions are cleared, since it counts them. Restoring an image
        // to a whole disk asks for 4. Restoring to a partition asks for 4 when the destination has
        // one partition and for 3 when it has two or more.
        const TransferOption option = getCurrentSource()->getTransferOption();
        if (option == OPTION_FILE_TO_DISK)
            state->requestExit(4);
        else if (option == OPTION_FILE_TO_PART)
            state->requestExit(getCurrentDestination()->getPartitionCount() < 2 ? 4 : 3);
    }

    // The points themselves stay alive here; prepareClonePoints below deletes them if the run goes
    // on.
    getCurrentSource()->clearPartitions();
    getCurrentDestination()->clearPartitions();
    if (state != nullptr)
        state->disksInUse().clear();

    checkReplacementFilesUsed();

    resetRecoveryFilesystemServer();

    int code = 0;
    // A null pointer counts as no reboot wanted. The local copy gives decideEndOfOperation
    // something to work on in either case, and is written back only if the caller gave a place for
    // it.
    bool reboot = rebootRequested != nullptr && *rebootRequested;
    const bool end = decideEndOfOperation(
        code, reboot, {operation.imageCreated, commandGivenFlag(), operation.diskWritten}, ui_);
    if (rebootRequested != nullptr)
        *rebootRequested = reboot;
    if (end) {
        Exit(code);
        // Keeps the steps for a next operation from running should Exit come back.
        return;
    }

    // The run goes on, so everything below returns to its starting value for the next operation.
    // imageCreated, diskWritten and sourceHoldsBootPartition were read above and may be cleared
    // only now.
    prepareClonePoints(false);
    SkipSectors::clear();
    resetForceVolumeLockAnswers();
    if (ui_ != nullptr) {
        ui_->resetScreen();
        ui_->clearStatusMessage();
        ui_->closeProgressWindow();
    } else {
        console_->clearStatusMessage();
        console_->sink().finish();
    }
    resetVorlundVirtualFloppy();
    store.set(Utilities::Keys::kDefaultCDDriveNo, 0);
    operation.imageAnnouncedCrc32 = false;
    operation.compressionAsked = false;
    operation.diskWritten = false;
    resetPasswordKey();
    operation.sourceHoldsBootPartition = false;
    if (ui_ != nullptr)
        ui_->setSelectedOperationMode(0);
    store.set(Utilities::Keys::kIsMulticastMode, false);
    operation.imageCreated = false;
    operation.spansAutoNamed = false;
}

// Writes the abort report and both clone points to the configured log file. A file that does not
// open is reported on the console and the run goes on; the caller is not told.
void TovraClonerImpl::statDump()
{
    Core::TraceScope scope(kTraceClass, "statDump");
    const std::string fileName = settings(manager_).get(Utilities::Keys::kDumpLogFile);
    std::FILE* file = Core::openProgramFile(fileName, "w");
    if (file == nullptr) {
        std::printf(getMessageText(ERROR_OPENING_STATS_NOT_DUMPED).c_str(), fileName.c_str());
        std::fflush(stdout);
        return;
    }
    const std::string title = getMessageText(TXT_STATS_DUMP);
    // The text is put together in memory first because the report and the points write to a
    // stream, while the program file is a C FILE. It then goes out in one write.
    std::ostringstream text;
    text << std::string(33, '*') << "\n" << title << " " << fileName << "\n";
    writeAbortReport(text, 0, title.c_str(), nullptr, false);
    dumpClonePoints(text);
    const std::string body = text.str();
    std::fwrite(body.data(), 1, body.size(), file);
    std::fclose(file);
}

// Shared by diagnostic and statDump. A missing point is left out together with its heading.
void TovraClonerImpl::dumpClonePoints(std::ostream& out)
{
    if (ClonePoint* source = getCurrentSource()) {
        out << "\nSource Point\n============\n\n";
        source->dumpStatus(out);
    }
    if (ClonePoint* destination = getCurrentDestination()) {
        out << "\nSink Point\n==========\n\n";
        destination->dumpStatus(out);
    }
}

void TovraClonerImpl::showStatus(const std::string& text)
{
    showStatusLine(text.c_str());
}

// The other status methods of this class end here, so this is the one place that chooses between
// interface and console.
void TovraClonerImpl::showStatusLine(const char* text)
{
    if (ui_ != nullptr)
        ui_->showStatusMessage(text);
    else
        console_->showStatusMessage(text);
}

// The arguments have to agree in number and type with the placeholders of the message text, which
// the compiler cannot check because the text is looked up at run time. Longer results are cut to
// kStatusBufferSize.
void TovraClonerImpl::displayMessage(std::uint32_t id, ...)
{
    char text[kStatusBufferSize];
    std::va_list args;
    va_start(args, id);
    // The message's tokens go before its arguments, which stay as given.
    std::vsnprintf(text, sizeof text, expandProductTokens(getMessageText(id)).c_str(), args);
    va_end(args);
    showStatusLine(text);
}

void TovraClonerImpl::showStatusText(const std::u16string& text)
{
    showStatusLine(ExtLib::ucs2ToUtf8(text).c_str());
}

void TovraClonerImpl::clearMessage()
{
    showStatusLine("");
}

void TovraClonerImpl::paintProgressScreen(ClonePoint* source, ClonePoint* destination)
{
    if (ui_ == nullptr) {
        // The console has no screen to paint, so the call only marks the start of an operation in
        // the sink and the points are not used.
        console_->sink().beginOperation();
        return;
    }
    ui_->paintProgressScreen(source, destination);
    if (isScriptMode())
        ui_->showCurrentOperation(currentScriptLine().c_str());
}

void TovraClonerImpl::paintProgressScreen2(ClonePoint* source, ClonePoint* destination, ClonePoint* partition)
{
    if (ui_ == nullptr) {
        console_->sink().beginOperation();
        return;
    }
    ui_->paintProgressScreen2(source, destination, partition);
    if (isScriptMode())
        ui_->showCurrentOperation(currentScriptLine().c_str());
}

void TovraClonerImpl::paintPercentCopied()
{
    if (ui_ != nullptr)
        ui_->paintPercentCopied();
    else
        console_->showPercent(getCurrentSource());
}

// In sure mode nobody is to be stopped by a dialog, so the text goes to the progress listeners and
// the title is dropped. With neither sure mode nor an interface nothing is shown.
void TovraClonerImpl::askQuestion(const char* title, const char* text)
{
    if (engineRunFlags().sureMode)
        onMessage(text != nullptr ? text : "");
    else if (ui_ != nullptr)
        ui_->showMessageDialog(title, text);
}

// The source is asked first, so it wins when both points use the same device.
ClonePoint* TovraClonerImpl::findClonePointByDevice(deviceCommand* device)
{
    if (getCurrentSource() != nullptr && getCurrentSource()->getDevice() == device)
        return getCurrentSource();
    if (getCurrentDestination() != nullptr && getCurrentDestination()->getDevice() == device)
        return getCurrentDestination();
    return nullptr;
}

namespace {

// The words are the mode values of the clone switch. An option that is no clone operation gives an
// empty mode, so callers should pass one of the six listed here.
const char* cloneMode(TransferOption code)
{
    switch (code) {
    case OPTION_DISK_TO_DISK: return "copy";
    case OPTION_DISK_TO_FILE: return "create";
    case OPTION_FILE_TO_DISK: return "restore";
    case OPTION_PART_TO_PART: return "pcopy";
    case OPTION_PART_TO_FILE: return "pcreate";
    case OPTION_FILE_TO_PART: return "prestore";
    default: return "";
    }
}

const char* crc32Action(TransferOption code)
{
    switch (code) {
    case OPTION_CRC32_DISK_CREATE: return "create";
    case OPTION_CRC32_DISK_VERIFY: return "verify";
    case OPTION_CRC32_DUMP_CREATE: return "dcreate";
    case OPTION_CRC32_DUMP_VERIFY: return "dverify";
    case OPTION_CRC32_PART_CREATE: return "pcreate";
    case OPTION_CRC32_PART_VERIFY: return "pverify";
    default: return "";
    }
}

// Decimal 1,992,294,400. runCommandText uses it only where the user has set no split.
constexpr std::uint64_t kInterfaceSpanSplit = 0x76C00000;
constexpr std::size_t kDescriptionLimit = 256;

} // namespace

// OPTION_PART_TO_FILE with source 1:2 and destination a.tov gives
// "-clone,mode=pcreate,src=1:2,dst=a.tov". The names go in as given, without quoting.
std::string cloneCommandText(TransferOption code, const std::string& source, const std::string& destination)
{
    std::ostringstream text;
    text << "-clone,mode=" << cloneMode(code) << ",src=" << source << ",dst=" << destination;
    return text.str();
}

std::string checkImageCommandText(const std::string& path)
{
    return "-chkimg," + path;
}

std::string crc32CommandText(TransferOption code, const std::string& source, const std::string& crcFile,
                             const std::string& listFile)
{
    std::ostringstream text;
    text << "-crc32,action=" << crc32Action(code) << ",src=" << source << ",crcfile=" << crcFile
         << ",vlist=" << listFile;
    return text.str();
}

std::shared_ptr<GError> TovraClonerImpl::runCloneCommand(TransferOption code, const std::u16string& source,
                                                         const std::u16string& destination)
{
    return runCommandText(code,
                          cloneCommandText(code, ExtLib::ucs2ToUtf8(source), ExtLib::ucs2ToUtf8(destination)));
}

std::shared_ptr<GError> TovraClonerImpl::runCheckImageCommand(const std::u16string& path)
{
    return runCommandText(OPTION_CHECK_FILE, checkImageCommandText(ExtLib::ucs2ToUtf8(path)));
}

// Both file names are in and out: an empty one gets its default before the command is built, and
// both are empty again on return. A caller that needs the names later has to keep its own copy.
std::shared_ptr<GError> TovraClonerImpl::runCrc32Command(TransferOption code, const std::u16string& source,
                                                         std::string& crcFile, std::string& listFile)
{
    if (crcFile.empty())
        crcFile = "TOVRA.CRC";
    if (listFile.empty())
        listFile = "TOVRA.LS";
    Utilities::ConfigurationRef store = settings(manager_);
    // Cleared so that a choice between creating and verifying left by an earlier command does not
    // carry over into this one.
    store.set(Utilities::Keys::kFlagGenCRC32File, false);
    store.set(Utilities::Keys::kFlagVfyCRC32File, false);
    std::shared_ptr<GError> result =
        runCommandText(code, crc32CommandText(code, ExtLib::ucs2ToUtf8(source), crcFile, listFile));
    crcFile.clear();
    listFile.clear();
    return result;
}

// Runs one operation as if its switch had been given on the command line. The flags that steer
// this are global, so their values are kept and put back at the end. Unlike runMainScript it
// resets after an error too, and the wish to reboot stays in a local variable that the caller does
// not see.
std::shared_ptr<GError> TovraClonerImpl::runCommandText(TransferOption code, const std::string& text)
{
    Core::TraceScope scope(kTraceClass, "runCommandText");
    CloneArguments& args = cloneArguments();
    LegacyRunFlags& flags = legacyRunFlags();
    const bool commandGiven = args.commandLineOperation;
    const bool batch = flags.batch;
    const bool interactive = args.interactiveRun;
    const bool sure = engineRunFlags().sureMode;
    args.commandLineOperation = true;
    flags.batch = true;
    args.interactiveRun = false;
    engineRunFlags().sureMode = true;

    Utilities::ConfigurationRef store = settings(manager_);
    // Holds for this command: prepareClonePoints, called from ResetState when the run goes on,
    // stores the general value again.
    if (!store.get(Utilities::Keys::kHaveUserDefinedSplit))
        store.set(Utilities::Keys::kSpanSplit, kInterfaceSpanSplit);
    store.set(Utilities::Keys::kTransferOption, transferOptionCode(code));
    // ProcessSwitch takes a writable, null-terminated text, so it gets a copy and not the string
    // itself.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    ProcessSwitch(buffer.data(), kFirstSwitchPass, kLastSwitchPass, code);
    bool stop = false;
    std::shared_ptr<GError> result = chooseOperation(stop);
    if (result == nullptr && operationChosen())
        result = copy(false);
    bool reboot = false;
    // Must come before the flags are put back, because ResetState passes commandGivenFlag on when
    // it decides whether the run ends.
    ResetState(&reboot);

    args.commandLineOperation = commandGiven;
    flags.batch = batch;
    args.interactiveRun = interactive;
    engineRunFlags().sureMode = sure;
    return result;
}

// The length test covers the whole text, including what follows a null character: 255 characters
// are accepted and 256 refused. An accepted text is stored in the settings even if neither current
// point is an image, so false does not mean that nothing was kept.
bool TovraClonerImpl::setTovDescription(const std::string& text)
{
    const std::string description = text.substr(0, text.find('\0'));
    if (text.size() >= kDescriptionLimit)
        return false;
    settings(manager_).set(Utilities::Keys::kImageFileDescription, description);
    if (auto* image = dynamic_cast<TovImage_11*>(getCurrentSource()))
        return image->setDescription(description);
    if (auto* image = dynamic_cast<TovImage_11*>(getCurrentDestination()))
        return image->setDescription(description);
    return false;
}

// The caller owns the opened image. It does not become a current point, so the engine's resets
// leave it alone.
std::unique_ptr<ClonePoint> TovraClonerImpl::openImageToCheck(const std::string& path)
{
    return openImageClonePoint(path, kOpenRead, OPTION_CHECK_FILE, 1, nullptr, nullptr);
}

bool TovraClonerImpl::isImageFile(const std::string& name, std::string* descriptionOut)
{
    return TovImage::IsDumpFile(name, descriptionOut, nullptr, nullptr);
}

// True when the source has an NTFS partition, with one exception: if spans are named
// automatically, the device must also be a CD or DVD drive. With automatic naming off the kind of
// device is not looked at, so an NTFS source going to a hard disk gives true. A source without
// partitions gives false.
bool TovraClonerImpl::dumpingNtfsPartitionsToSwappableMedia()
{
    Core::TraceScope scope("TovraClonerImpl", "dumpingNtfsPartitionsToSwappableMedia");
    ClonePoint* source = getCurrentSource();
    ClonePoint* destination = getCurrentDestination();
    deviceCommand* device = source != nullptr ? source->getDevice() : nullptr;
    if (device == nullptr && destination != nullptr)
        device = destination->getDevice();
    const bool autoNamed = settingsStore().get(Utilities::Keys::kIsAutoName);
    if (autoNamed && (device == nullptr || device->getDeviceType() != kDeviceCdDvd))
        return false;
    if (source == nullptr)
        return false;
    const std::vector<ImagePartitionRecord>& partitions = source->getDriveRecord().partitions;
    return std::any_of(partitions.begin(), partitions.end(),
                       [](const ImagePartitionRecord& e) { return (e.gflags & CF_NTFS) != 0; });
}

} // namespace Tovra
