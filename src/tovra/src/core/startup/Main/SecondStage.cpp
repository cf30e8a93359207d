#include "tovra/src/core/startup/Main/ProgramEntry.h"

#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Scsi/AspiServer.h"
#include "Filesystem/OsVolumeCheck/OsVolumeCheck.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Hal/Version/Version.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "OpticalMedia/CdrLib.h"
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/targets/Fingerprint/DiskFingerprint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/targets/Locking/VolumesLocker.h"
#include "tovra/src/core/startup/EndOfRun/EndOfRun.h"
#include "tovra/src/core/startup/Main/StartupServices.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsValues.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/destination/DestinationLayout/VirtualBootPartition.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/operations/Switches/Groups/CloneSwitch.h"
#include "tovra/src/core/operations/Switches/Groups/SettingsFile.h"
#include "tovra/src/core/operations/Switches/Passes/SwitchPasses.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/targets/Tape/TapeDriver.h"
#include "tovra/src/rml/RmlApi.h"
#include "TvRegUpd/OsDrives.h"
#include "Utilities/CommandLine/CommandLineCollector.h"
#include "Utilities/CommandLine/CorvaneErrorId.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"
#include "Win32/MemoryLock/MemoryLock.h"
#include "Win32/StorageDevice/CdRomDrive.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kStartupMessages[] = {
    {"ERROR_COULD_NOT_CREATE_SNAPSHOT", ERROR_COULD_NOT_CREATE_SNAPSHOT, "Could not create a snapshot of the volume."},
    {"ERROR_SNAPSHOT_UNSUPPORTED_OS", ERROR_SNAPSHOT_UNSUPPORTED_OS,
     "Could not create a snapshot of the volume - operating system not supported."},
    {"ERROR_SNAPSHOT_WRITER_FAILED", ERROR_SNAPSHOT_WRITER_FAILED,
     "Could not create a snapshot of the volume - snapshot writer failed."},
};
const Utilities::StringTable kStartupMessageTable(kStartupMessages, std::size(kStartupMessages));

constexpr int kSnapshotExitCode = 10;
constexpr std::uint64_t kFlagMbr = 70;
constexpr const char kBannerFormat[] = "\n%s |Vr |Cp";

// File preservation left over from an earlier run.
constexpr const char kQuestionUseRecoveryFilesystem[] =
    "Tovra has detected a metadata file describing preserved files.  This file was created when preserving files "
    "during an earlier, incomplete clone - do you wish to continue and preserve the files described by this "
    "metadata file?"; // QUESTION_USE_RECOVERY_FILESYSTEM
constexpr const char kUserChoseNotToUseRecoveryFilesystem[] =
    "The user has chosen not to use a detected File Preservation Metadata File - Operation aborted at user "
    "request.\nIf you do not wish to preserve these files, delete the File Preservation Metadata File "
    "(%s\\FPMFILEn.DAT)."; // ERROR_USER_CHOSE_NOT_TO_USE_RECOVERY_FILESYSTEM
constexpr const char kRecoverSwitchWithoutRecoveryFilesystem[] =
    "-RECOVER switch used without a detectable File Preservation Metadata File - use -PFILE=<directory_path> to "
    "specify an alternate File Preservation Metadata File location."; // ERROR_RECOVER_SWITCH_WITHOUT_RECOVERY_FILESYSTEM
const Utilities::StringTableEntry kPreservationStartMessages[] = {
    {"ERROR_USER_CHOSE_NOT_TO_USE_RECOVERY_FILESYSTEM", ERROR_USER_CHOSE_NOT_TO_USE_RECOVERY_FILESYSTEM,
     kUserChoseNotToUseRecoveryFilesystem},
    {"ERROR_RECOVER_SWITCH_WITHOUT_RECOVERY_FILESYSTEM", ERROR_RECOVER_SWITCH_WITHOUT_RECOVERY_FILESYSTEM,
     kRecoverSwitchWithoutRecoveryFilesystem},
};
const Utilities::StringTable kPreservationStartMessageTable(kPreservationStartMessages,
                                                            std::size(kPreservationStartMessages));

// The running system's volumes against the disks.
const Utilities::StringTableEntry kOsVolumeMessages[] = {
    {"QUESTION_VOLUMES_OS_INCONSISTENCY", QUESTION_VOLUMES_OS_INCONSISTENCY,
     "Tovra has detected an inconsistency between the volumes detected on disk and the OS volumes.  On Vista this "
     "could lead to write failures.  Rebooting should fix this problem.  Do you wish to continue?"},
    {"ERROR_VOLUMES_OS_INCONSISTENCY", ERROR_VOLUMES_OS_INCONSISTENCY,
     "Tovra has detected an inconsistency between the volumes detected on disk and the OS volumes.  Rebooting the "
     "system should fix this problem."},
};
const Utilities::StringTable kOsVolumeMessageTable(kOsVolumeMessages, std::size(kOsVolumeMessages));

// The engine result code the operation loop leaves.
int gEngineResultCode = 0;

// Runs the clean-up of the stage however it is left, once armed.
class SecondStageCleanup {
public:
    SecondStageCleanup() = default;
    ~SecondStageCleanup()
    {
        if (!armed_)
            return;
        // Each step on its own: a failing one does not skip the others.
        try {
            Finish();
        } catch (...) {
        }
        try {
            // The optical drive's handle, and the lock a disc write took.
            CDRLIB_CloseDrive();
        } catch (...) {
        }
        try {
            releaseAllSlaveVolumeLocks();
        } catch (...) {
        }
        try {
            removeFingerprintDiskTable();
        } catch (...) {
        }
        try {
            removeOsVolumesDisk();
        } catch (...) {
        }
    }
    SecondStageCleanup(const SecondStageCleanup&) = delete;
    SecondStageCleanup& operator=(const SecondStageCleanup&) = delete;

    void arm() noexcept { armed_ = true; }

private:
    bool armed_ = false;
};

void printBanner()
{
    char banner[600];
    std::snprintf(banner, sizeof banner, kBannerFormat, "|l");
    std::printf("\n%s\n", ExpandProductTokens(banner));
    std::fflush(stdout);
}

// A switch the Utilities-level pass refused, reported as a usage error.
void reportRejectedSwitch(Corvane::CorvaneMgr& manager, const std::string& rejected)
{
    if (rejected.empty())
        return;
    auto* ids = dynamic_cast<Utilities::CorvaneErrorId*>(manager.getObjectByName("CorvaneErrorId"));
    if (ids == nullptr)
        return;
    const std::uint32_t syntaxId = ids->getSyntaxErrorId(rejected);
    const std::string usage = syntaxId != 0 ? getMessageText(syntaxId) : [&] {
        const std::int32_t usageId = FindSwitchUsage(rejected.c_str());
        if (usageId > 0)
            return getMessageText(static_cast<std::uint32_t>(usageId));
        const char* text = FindSwitchUsageText(rejected.c_str());
        return std::string(text != nullptr ? text : "");
    }();
    raiseUsageError(static_cast<int>(ERROR_SWITCH_USAGE_USE_AS_FOLLOWS), rejected.c_str(), usage.c_str());
}

// A user error (type 4) with a text of its own.
[[noreturn]] void raiseUserErrorText(std::uint32_t messageId, const char* format, const char* argument)
{
    char text[kFormatBufferSize];
    std::snprintf(text, sizeof text, format, argument);
    throw GError(GError::Declined, static_cast<int>(messageId), text, false);
}

// The file-preservation services of the start-up: the recovery filesystem
// server, registered once.
void registerRecoveryFilesystemServer(Corvane::CorvaneMgr& manager)
{
    if (findRecoveryFilesystemServer() != nullptr)
        return;
    auto* server = new RecoveryFilesystemServer();
    if (!manager.addObject(server, false))
        delete server;
}

// Preserved files of an earlier, incomplete run: used when the user agrees
// or -RECOVER asked for them; -RECOVER without them ends the run.
void checkLeftOverPreservation()
{
    const PreservationOptions& options = preservationOptions();
    const RecoveryFilesystemServer* server = findRecoveryFilesystemServer();
    if (server != nullptr && server->hasRecoveryFilesystem()) {
        if (!options.recoverPreserved && !AskYesNoQuestion(kQuestionUseRecoveryFilesystem))
            raiseUserErrorText(ERROR_USER_CHOSE_NOT_TO_USE_RECOVERY_FILESYSTEM, kUserChoseNotToUseRecoveryFilesystem,
                               options.preserveMetadataDir.c_str());
        return;
    }
    if (options.recoverPreserved)
        raiseUserErrorText(ERROR_RECOVER_SWITCH_WITHOUT_RECOVERY_FILESYSTEM, "%s",
                           kRecoverSwitchWithoutRecoveryFilesystem);
}

// The system's volumes disagree with the disks: the run goes on without the
// system's layout when the cause is known or the user agrees, else it ends.
void checkOsVolumes(Utilities::ConfigurationServer& settings)
{
    if (Filesystem::checkOsVolumeConsistency())
        return;
    if (!settings.getBool("Disk::OsKestrowInconsistent", false) &&
        !AskToProceed(QUESTION_VOLUMES_OS_INCONSISTENCY, false))
        raiseUserError(static_cast<int>(ERROR_VOLUMES_OS_INCONSISTENCY));
    settings.setBool("Disk::noOsLayout", true);
    settings.setBool("OsDrive::Disable", true);
    removeOsVolumesDisk();
}

// The code to return, or none when the operation loop ran.
std::optional<int> runGuardedSteps(Corvane::CorvaneMgr& manager, TovraState& state, Utilities::CommandLineCollector& arguments,
                    bool* rebootRequest, std::shared_ptr<GError>& loopError)
{
    Utilities::ConfigurationServer& settings = *manager.getConfigurationServer();
    settings.set(Utilities::Keys::kStartAvailMemory, Hal::getFreePhysicalMemoryInBytes());
    settings.set(Utilities::Keys::kFlagSpanning, true);
    settings.set(Utilities::Keys::kFlagMBR, kFlagMbr);
    CloneArguments& clone = cloneArguments();
    clone.sourceText[0] = '\0';
    ProtectedFiles::setRecoveredImageDisposition(settings.getConfiguration(), true);
    installInterruptHandler();
    RMLSetBlockingHook(&MCastBlockingHook);

    ProcessArgumentsToPass(Utilities::passNumber(SwitchPass::RunMode));
    if (state.isExitRequested())
        return state.getExitCode();

    const LegacyRunFlags& flags = legacyRunFlags();
    if (flags.consoleOnly && flags.fingerprintMode != kFingerprintCheck)
        printBanner();
    if (createInterfaceWhenWanted(manager) != nullptr)
        getOldTovraUI(manager)->openScreens();
    Ntfs::initGlobals();

    ProcessArgumentsToPass(Utilities::passNumber(SwitchPass::Disks));
    bringUpFullLevel(manager);
    reportRejectedSwitch(manager, arguments.rejectedSwitch);

    SecondStageCleanup cleanup;
    cleanup.arm();
    initialiseDiskSubSystem(manager);
    initialiseFingerprintDiskTable();
    registerNtfsFileOperationManager(manager);
    if (flags.fingerprintMode == kFingerprintList || flags.fingerprintMode == kFingerprintCheck)
        return DisplayDisksFingerDetails(flags.fingerprintMode);
    if (state.isExitRequested())
        return state.getExitCode();

    addOsVolumesDisk();
    registerRecoveryFilesystemServer(manager);
    // "OS." paths name the volumes by the installed Windows' letters.
    if (auto* files = manager.getLfoFilesystemManager())
        files->addPathTranslator(std::make_unique<TvRegUpd::OsDrives>());
    const std::string metadataFolder = preservationOptions().preserveMetadataDir;
    ReadSettingsFile("|In");
    ProcessArgumentsToPass(Utilities::passNumber(SwitchPass::Last));
    if (state.isExitRequested())
        return state.getExitCode();
    // -FORCEINTERACTIVE took the batch mode back: the menus need the interface.
    if (registeredInterface(manager) == nullptr && createInterfaceWhenWanted(manager) != nullptr)
        getOldTovraUI(manager)->openScreens();
    // The service looked in the folder before -PFILE named another one.
    if (preservationOptions().preserveMetadataDir != metadataFolder)
        resetRecoveryFilesystemServer();
    CheckCloneArguments();
    // The tape drives on the SCSI adapters, for "@MT" names.
    if (auto* adapters = dynamic_cast<Disk::AspiServer*>(manager.getObjectByName("AspiServer")))
        CreateTapeDeviceList(*adapters);
    GetVirtualpartitionInfo();
    checkLeftOverPreservation();
    checkOsVolumes(settings);
    warnWhenHavrelInstalled();
    initCrcTable();

    TovraClonerImpl* engine = getTovraClonerImpl(manager);
    if (flags.diskStatistics) {
        if (engine != nullptr)
            engine->statDump();
        return 0;
    }
    if (engine != nullptr)
        engine->runMainScript(loopError, rebootRequest, &gEngineResultCode);
    return std::nullopt;
}

} // namespace

void warnWhenHavrelInstalled()
{
    if (legacyRunFlags().havrelInstalled)
        (void)getQuestionCallback().requesterMsg(REQ_HAVREL_INSTALLED_NOWRITE, 0, BUTTON_OK, REQ_HAVREL_INSTALLED_TITLE);
}

int exitCodeForError(std::uint32_t messageId) noexcept
{
    switch (messageId) {
    case ERROR_COULD_NOT_CREATE_SNAPSHOT:
    case ERROR_SNAPSHOT_UNSUPPORTED_OS:
    case ERROR_SNAPSHOT_WRITER_FAILED: return kSnapshotExitCode;
    default: return 1;
    }
}

int sub_main(Corvane::CorvaneMgr& manager, Utilities::CommandLineCollector& arguments, bool* rebootRequest,
             std::shared_ptr<GError>* reported)
{
    Core::TraceScope scope("sub_main");
    TovraState* state = getTovraState(manager);
    const std::string exePath = manager.getConfigurationServer()->get(Utilities::Keys::kExePath);
    if (Win32::isOnCdRomDrive(ExtLib::narrowStringToUcs2(exePath)))
        Win32::lockImagePages();

    gEngineResultCode = 0;
    std::shared_ptr<GError> error;
    try {
        const std::optional<int> code = runGuardedSteps(manager, *state, arguments, rebootRequest, error);
        if (code.has_value())
            return *code;
    } catch (...) {
        error = errorFromCaughtException();
    }
    if (error == nullptr)
        return gEngineResultCode;
    reportError(*error);
    if (reported != nullptr)
        *reported = error;
    gEngineResultCode = exitCodeForError(static_cast<std::uint32_t>(error->getId()));
    return gEngineResultCode;
}

} // namespace Tovra
