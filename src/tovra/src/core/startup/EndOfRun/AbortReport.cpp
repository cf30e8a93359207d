#include "tovra/src/core/startup/EndOfRun/AbortReport.h"

#include "Core/EnvironmentLogProducer.h"
#include "Core/Exception.h"
#include "Core/Minidump.h"
#include "Core/ProcessorTraceStack.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/AtExitManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/GraphDump/PartitionGraphDump.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Filesystem/Descriptor/FilesystemDescriptor.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Filesystem/VolumeAttributes/VolumeAttributes.h"
#include "Hal/Version/Version.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Handle.h"
#include "Platform/Machine.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyScreenState.h"
#include "tovra/src/core/base/MessageFormat.h"
#include "tovra/src/core/base/MessageIds/EndOfRunMessages.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/drivers/Fat/FatDiagnostics.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/interface/screens/OperationDetails.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/operations/Switches/Groups/SettingsFile.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/Progress/ProgressSink.h"
#include "tovra/src/core/run/Progress/StatisticalLog.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/startup/EndOfRun/EndOfRun.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskReports/DiskReports.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/Tape/TapeDriver.h"
#include "tovra/src/core/targets/TargetDevice/CdDeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/SystemInfo/OsVersionString.h"
#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace Tovra {

namespace {

constexpr const char kRuleLine[] = "*********************************\n";

// The clone engine while it is registered: the report of a run that failed
// after its services ended (the program's last report) has none, and the
// kept lookup would name the freed engine.
CloneEngineCalls* liveCloneEngine(Corvane::CorvaneMgr& manager)
{
    return manager.getObjectByName("TovraClonerImpl") != nullptr ? getCloneEngine(manager) : nullptr;
}

// Only the ASCII characters of a text survive the way through UCS-2.
std::string asciiOnly(const std::string& text)
{
    const std::u16string wide = ExtLib::narrowStringToUcs2(text, 0);
    std::string result;
    result.reserve(wide.size());
    for (const char16_t unit : wide) {
        if (const char c = ExtLib::ucs2ToAsciiChar(unit))
            result += c;
    }
    return result;
}

std::string ansiText(const std::u16string& text)
{
    const std::uint32_t codePage = Utilities::getCodePageIdServer().ansiCodePage();
    return Utilities::makeStringConverter(static_cast<std::int32_t>(codePage))->fromUcs2(text, '?');
}

// The running Windows version's name; best effort.
std::string osVersionText()
{
    try {
        return Utilities::getOsVersionString();
    } catch (...) {
        return "Unknown OS";
    }
}

// The options that are on, as the interface lists them (the command line
// is in the header already).
void writeActiveSwitchesSection(std::ostream& out)
{
    std::vector<ActiveOption> options;
    const std::span<const IniFlagEntry> table = iniFlagTable();
    const std::span<const std::uint32_t> ids = iniFlagDisplayIds();
    for (std::size_t i = 0; i < table.size() && i < ids.size(); ++i)
        options.push_back({ids[i], table[i].value != 0});
    writeActiveSwitches(out, options);
}

// The operation's progress: the interface's section when it is registered,
// else as the console counts it.
void writeOperationDetailsSection(std::ostream& out)
{
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    if (manager.getObjectByName("OldTovraUI") != nullptr) {
        if (const OldTovraUI* ui = getOldTovraUI(manager))
            DumpOperationInfo(*ui, out);
        return;
    }
    if (const ProgressInfo* info = currentProgressRecord())
        writeOperationDetails(out, *info);
}

// The source's file, the image and its place, the image device's last
// state and the compression flags.
void writePointSection(std::ostream& out, ClonePoint* source, ClonePoint* destination)
{
    if (source != nullptr)
        out << "PathName            : " << ansiText(source->getCurrentFile()) << "\n";
    for (ClonePoint* point : {source, destination}) {
        if (dynamic_cast<TovImage*>(point) == nullptr)
            continue;
        out << "DumpFile            : " << maskSwitchForReport(point->getName()) << "\n";
        // An image that is not open has no position.
        std::optional<std::uint64_t> position;
        try {
            position = point->getPos();
        } catch (...) {
        }
        if (position)
            out << "DumpPos             : " << *position << "\n";
        break;
    }
    if (const std::string device = LfoDeviceCommand::generateAbortInformation(); !device.empty())
        out << device;
    if (source != nullptr) {
        out << "FlagImplode         : " << source->getUInt64(Utilities::Keys::kFlagImplode.name(), 0) << "\n";
        out << "FlagExplode         : " << source->getUInt64(Utilities::Keys::kFlagExplode.name(), 0) << "\n\n";
    }
}

void writeCloneSwitchSection(std::ostream& out)
{
    const CloneArguments& clone = cloneArguments();
    if (!clone.commandLineOperation)
        return;
    out << "CloneSrc            : " << maskSwitchForReport(clone.sourceText) << "\n";
    out << "BatchPartSrc        : " << clone.sourcePartition << "\n";
    out << "BatchPartMSrc       : ";
    const auto count = static_cast<std::size_t>(std::max(clone.sourcePartitionCount, 0));
    for (std::size_t i = 0; i < count && i < kSourcePartitionListMax; ++i)
        out << (i == 0 ? "" : ":") << clone.sourcePartitionList[i];
    out << "\n\n";
    out << "CloneDst            : " << maskSwitchForReport(clone.destinationText) << "\n";
    out << "BatchPartDst        : " << clone.destinationPartition << "\n\n";
}

// A service's own dump, when the service is registered.
void writeServiceDiagnostic(std::ostream& out, const char* name)
{
    if (Corvane::CorvaneObject* service = Corvane::CorvaneMgr::getStaticHandle().getObjectByName(name))
        service->diagnostic(out);
}

// The FAT copy's section, from what the last FAT driver left, and the NTFS
// driver's, through a driver made for the engine's points.
void writeDriverDetails(std::ostream& out, ClonePoint* source, ClonePoint* destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    const FatReportState& fat = lastFatReport();
    FatDiagnostics::writeFatDetails(out, fat.source, fat.destination);
    Ntfs::DcNtfs driver(source, destination, nullptr);
    Ntfs::writeNtfsDetails(driver, out);
}

void writeCallStacks(std::ostream& out)
{
    if (currentException != nullptr) {
        currentException->describe(out);
        out << "\n";
        currentException = nullptr;
        return;
    }
    if (Core::TraceStack* stack = Core::TraceStack::current())
        stack->write(out);
    const std::unique_ptr<Core::ProcessorTraceStack> machineStack(Core::captureProcessorTraceStack());
    if (machineStack)
        machineStack->write(out);
}

} // namespace

std::string maskSwitchForReport(const std::string& switchText)
{
    // Every URL and password switch, whatever its case or leading character:
    // a report file must never carry a secret in the clear.
    return maskSecrets(asciiOnly(switchText));
}

void writeAbortReportHeader(std::ostream& out, std::uint16_t errorNumber, const char* text)
{
    const std::time_t now = std::time(nullptr);
    char date[64] = "\n";
    if (const std::tm* local = std::localtime(&now))
        std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", local);
    out << "Date   : " << date;
    out << "Error Number: " << errorNumber << "\nMessage: " << (text != nullptr ? text : "") << "\n";
    out << "Version: " << getFullVersion() << "(" << getBuildDate() << ", Build=" << getBuildNumber() << ")" << "\n";
    if (Core::hasAtExitManager())
        out << "OS Version: " << osVersionText() << "\n";
    out << "Command line arguments:";
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    if (const auto* arguments =
            dynamic_cast<const TovraArgumentManager*>(manager.getObjectByName("TovraArgumentManager"))) {
        for (const std::string& switchText : arguments->getSwitches())
            out << " " << maskSwitchForReport(switchText);
        // The Utilities-level arguments may name files and URLs too.
        for (const std::string& argument : arguments->getArguments())
            out << " " << maskSecrets(argument);
    }
    out << "\n";
    writeActiveSwitchesSection(out);
}

void writeAbortReport(std::ostream& out, std::uint16_t errorNumber, const char* text, const char* outputFileName,
                      bool requestCrashDump)
{
    // An error raised by the report's own sections would report again, and
    // again: it gets its header alone, and the report goes on without the
    // section that failed.
    static thread_local bool composing = false;
    if (composing) {
        out << kRuleLine;
        writeAbortReportHeader(out, errorNumber, text);
        out << kRuleLine;
        return;
    }
    composing = true;
    const std::unique_ptr<bool, void (*)(bool*)> composed(&composing, [](bool* flag) { *flag = false; });
    if (requestCrashDump)
        Core::writeProcessMinidump(nullptr, false);
    out << kRuleLine;
    writeAbortReportHeader(out, errorNumber, text);
    const auto section = [](auto&& write) {
        try {
            write();
        } catch (...) {
        }
    };
    CloneEngineCalls* engine = liveCloneEngine(Corvane::CorvaneMgr::getStaticHandle());
    ClonePoint* source = engine != nullptr ? engine->getCurrentSource() : nullptr;
    ClonePoint* destination = engine != nullptr ? engine->getCurrentDestination() : nullptr;
    section([&] {
        if (source != nullptr && destination != nullptr && text != nullptr)
            lastFatReport().diagnostics.writeXtraceReport(out, text);
    });
    section([&] { writePointSection(out, source, destination); });
    section([&] { writeCloneSwitchSection(out); });
    section([&] { writeOperationDetailsSection(out); });
    section([&] { writeCallStacks(out); });
    section([&] { writeHeapReport(out); });
    section([&] { writeServiceDiagnostic(out, "TovraClonerImpl"); });
    const bool exitManager = Core::hasAtExitManager();
    if (exitManager)
        section([&] { writeServiceDiagnostic(out, "ConvMemoryPool"); });
    section([&] { writeDriverDetails(out, source, destination); });
    section([&] { dumpCdDiagnostics(out, source, destination); });
    section([&] { DiskErrorDetails(out); });
    section([&] { TapeDetails(out); });
    if (engine != nullptr) {
        section([&] { DumpDiskInfo(out, *engine, 0); });
        section([&] { DumpDiskInfo(out, *engine, 1); });
    }
    if (exitManager)
        section([&] { DumpDiskDetails(out); });
    section([&] { Ntfs::DumpDiagInfo(out); });
    if (exitManager && Corvane::CorvaneMgr::getStaticHandle().getLevel() > 1)
        section([&] { DumpImageDeviceDetails(out); });
    if (exitManager) {
        section([&] { Filesystem::writeVolumeAttributesReport(out); });
        section([&] { Disk::dumpPartitionGraph(out); });
        section([&] { Core::writeEnvironmentLogs(out); });
    }
    // Its own diagnostic writes nothing; a report composed without the store
    // goes on without it.
    writeServiceDiagnostic(out, "ConfigurationServer");
    out << kRuleLine;

    if (outputFileName != nullptr) {
        const std::string format = getMessageTextOr(MSG_DETAILS_OUTPUT_TO_FILE, EndOfRunMessages::kDetailsOutputToFile);
        char shown[4200];
        const MessageArgument arguments[] = {outputFileName};
        formatMessageText(shown, sizeof shown, format.c_str(), arguments);
        if (legacyScreenState().screenWindow == nullptr) {
            std::fputs(shown, stdout);
            std::fflush(stdout);
        } else {
            showStatusOrConsole(shown);
        }
    }
}

namespace {

const char* driveKindName(std::uint8_t type)
{
    switch (type) {
    case 2: return "Floppy";
    case 3: return "CD";
    case 4: return "Network";
    case 5: return "Tape";
    case 6: return "NTFS";
    case 7: return "DVD";
    case 8: return "FAT";
    default: return "Disk";
    }
}

} // namespace

void DumpDrives(std::ostream& out, deviceCommand& device)
{
    Core::TraceScope scope("DumpDrives");
    device.StartDriveEnumeration(false);
    auto record = std::make_unique<DriveInfo>();
    while (device.GetNextDrive(*record)) {
        for (std::uint64_t k = 0; k < record->keyCount && k < kDriveInfoKeys; ++k)
            out << "Key[" << k + 1 << "]   " << record->keys[k] << "\n";
        out << "Path     " << record->path << "\n";
        out << "Desc     " << record->desc << "\n";
        out << "Type     " << driveKindName(record->type) << "\n";
        std::int64_t start = 0;
        const int disk = device.GetDriveAndStart(record->path, start);
        if (disk != -1)
            out << "Disk     " << disk << "\n" << "Offset   " << start << "\n";
        out << "\n";
        *record = DriveInfo{};
    }
}

void DumpImageDeviceDetails(std::ostream& out)
{
    Core::TraceScope scope("DumpImageDeviceDetails");
    // A peer-to-peer run's image devices are the peer's: none are listed.
    if (IsRemoteMasterConnected() != nullptr || IsRemoteSlave() != nullptr)
        return;
    // This machine's drives, also for a master whose link is gone: a report
    // written because the peer link failed cannot ask the peer.
    out << "\nImage Devices\n\n";
    for (const char* name : {"", "@CD", "@MT"}) {
        // A device that cannot be made or listed only drops its drives.
        try {
            std::unique_ptr<deviceCommand> device(deviceCommand::makeDevice(1, name, nullptr, nullptr));
            if (device)
                DumpDrives(out, *device);
        } catch (...) {
        }
    }
    out << "\n";
}

namespace {

// A drive letter that opens as no volume device is a folder of the host: no
// disk the run wrote can have taken it away.
bool isVolumeDevice(const std::u16string& root)
{
    if (root.size() < 2 || root[1] != u':')
        return true;
    const std::u16string device = u"\\\\.\\" + root.substr(0, 2);
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(device.c_str()), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() != ERROR_FILE_NOT_FOUND;
    CloseHandle(handle);
    return true;
}

} // namespace

bool isPathStillValid(const char* fileName)
{
    Core::TraceScope scope("isPathStillValid");
    std::u16string root, rest;
    if (fileName == nullptr ||
        !Filesystem::Win32LfoFilesystem::getFullPathName(ExtLib::narrowStringToUcs2(fileName, 0), root, rest))
        return false;
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* roots = manager.getNativeRootDirectoryEnumerator<Filesystem::Win32RootDirectoryEnumerator>();
    if (roots->getDriveType(root) != Filesystem::driveFixed)
        return true;
    // A fixed disk's volume that a written disk took away is gone.
    auto* containers = dynamic_cast<Disk::VolumeContainerManager*>(manager.getObjectByName("VolumeContainerManager"));
    std::int32_t disk = -1;
    std::int64_t index = -1;
    if (containers != nullptr && Disk::VolumeContainer::getVolumeByVolumeString(*containers, root, disk, index))
        return true;
    return !isVolumeDevice(root);
}

void releaseOpenImageFiles()
{
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    if (CloneEngineCalls* engine = liveCloneEngine(manager)) {
        ClonePoint* source = engine->getCurrentSource();
        ClonePoint* destination = engine->getCurrentDestination();
        if (source != nullptr && destination != nullptr) {
            for (ClonePoint* point : {source, destination}) {
                deviceCommand* device = point->getDevice();
                // A file that cannot be closed stays open: the report goes on.
                try {
                    if (device != nullptr && device->getDeviceType() == kDeviceImageFile)
                        device->CleanUp();
                } catch (...) {
                }
            }
        }
    }
    try {
        if (auto* files =
                dynamic_cast<Filesystem::LfoFilesystemManager*>(manager.getObjectByName("LfoFilesystemManager")))
            files->cleanupNonNativeFilesystems();
    } catch (...) {
    }
}

void installAbortReportHooks() noexcept
{
    GErrorReportHooks& hooks = gErrorReportHooks();
    hooks.writeHeader = &writeAbortReportHeader;
    // An engine error's full report also asks for a dump of the thread.
    hooks.writeFullReport = [](std::ostream& out, std::uint16_t errorNumber, const char* text) {
        writeAbortReport(out, errorNumber, text, nullptr, true);
    };
}

std::ostream& writeHeapReport(std::ostream& out)
{
    std::uint64_t startAvailable = 0;
    if (auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(
            Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"))) {
        try {
            startAvailable = settings->getConfiguration().get(Utilities::Keys::kStartAvailMemory);
        } catch (...) {
            startAvailable = 0;
        }
    }
    out << "\nStart heap available: " << startAvailable << "\n";
    out << "Cur   heap available: " << Hal::getFreePhysicalMemoryInBytes() << "\n";
    out << "Total Memory:         " << Hal::getTotalPhysicalMemoryInBytes() << "\n\n";
    return out;
}

void writeActiveSwitches(std::ostream& report, std::span<const ActiveOption> options)
{
    report << "Active Switches :\n";
    bool any = false;
    for (const ActiveOption& option : options) {
        if (!option.on || option.displayId == SWITCH_IMAGE_DEFAULT || option.displayId == SWITCH_TAPE_DEFAULT)
            continue;
        // The display text without its format codes ("|" and the letter after).
        const std::string text = getMessageText(option.displayId).substr(0, 255);
        std::string shown;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '|')
                ++i;
            else
                shown.push_back(text[i]);
        }
        report << "       " << shown << "\n";
        any = true;
    }
    if (!any)
        report << "       No Switches specified in options panel or tovra.ini\n";
}

} // namespace Tovra
