/*
 * Applies a set of boot configuration changes to the Windows installations on a destination, on
 * this computer or through the peer that has the disk. The public entry points build the set from
 * source and destination and pass it on under a status message. The local worker hands known
 * failures back as text instead of throwing, and the callers turn that text into one common error.
 * An empty text therefore means that there is nothing to report, not that something was changed.
 */
#include "tovra/src/core/operations/CopyOperations/WindowsConfigUpdate.h"

#include "Core/Exception.h"
#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/destination/DestinationLayout/DiskIdentity.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "TvRegUpd/OsDrives.h"
#include "TvRegUpd/WindowsBootConfig.h"
#include "Utilities/StringTable.h"
#include "WindowsRegistry/XRegistryError.h"

#include <iterator>
#include <sstream>
#include <string>

namespace Tovra {

namespace {

// Serves both the message table and the raise below. The first placeholder takes the disk name and
// the second the reason, so the arguments there must keep this order.
constexpr const char* kBootConfigNotUpdated = "The Windows boot configuration of disk %s could not be updated: %s";
const Utilities::StringTableEntry kWindowsConfigMessages[] = {
    {"ERROR_WINDOWS_BOOT_CONFIG_NOT_UPDATED", ERROR_WINDOWS_BOOT_CONFIG_NOT_UPDATED, kBootConfigNotUpdated},
};
const Utilities::StringTable kWindowsConfigMessageTable(kWindowsConfigMessages, std::size(kWindowsConfigMessages));

// The first lines of an exception's description, joined.
std::string firstLines(const Core::GeneralException& error, int count)
{
    // Empty lines are left out of the result but still use up the count: with count 3, the lines
    // "A", "", "B", "C" give "A: B".
    std::ostringstream text;
    error.describe(text);
    std::istringstream lines(text.str());
    std::string result;
    std::string line;
    for (int i = 0; i < count && std::getline(lines, line); ++i)
        if (!line.empty())
            result += (result.empty() ? "" : ": ") + line;
    return result;
}

// The name the update gives a disk: its number plus one and a colon.
std::string diskName(int disk)
{
    return std::to_string(disk + 1) + ":";
}

void applyUpdate(ClonePoint& destination, const Utilities::PropertySet& set);

void runUpdate(ClonePoint& destination, const Utilities::PropertySet& set)
{
    Core::TraceScope scope("runWindowsConfigUpdate");
    // With nothing to change, no status message appears and no peer is asked.
    if (set.empty())
        return;
    showStatusMessageById(static_cast<int>(MSG_CONFIGURING_BOOT_CONFIG));
    try {
        applyUpdate(destination, set);
    } catch (...) {
        // The message must go on the failing path too, or it would stay on display after the
        // error.
        getInterfaceCallback().clearStatusMessage();
        throw;
    }
    getInterfaceCallback().clearStatusMessage();
}

void applyUpdate(ClonePoint& destination, const Utilities::PropertySet& set)
{
    const ImageDriveRecord& record = destination.getDriveRecord();
    // A peer's disk is updated by the peer, once it has every sector.
    if (isRemoteDrive(record)) {
        std::shared_ptr<remoteMasterDeviceCommand> master = peerMasterDevice();
        if (!master)
            return;
        if (Disk::DiskDriveRef drive = getTovraDisk(record.drive, false))
            drive->flushCache(0, -1);
        // The peer is given the disk's home number, while a failure is raised with the number in
        // this computer's table. The peer's answer follows the rule of the local worker: empty
        // text means no failure.
        const std::string failure =
            master->updateWindowsConfig(static_cast<std::uint8_t>(getTovraDiskHomeNumber(record.drive)), set);
        if (!failure.empty())
            raiseWindowsConfigNotUpdated(record.drive, failure);
        return;
    }
    if (IsRemote(&destination) != nullptr)
        return;
    LocalUpdateWindowsConfig(record.drive, set);
}

} // namespace

std::string updateLocalWindowsConfig(std::uint8_t disk, const Utilities::PropertySet& set)
{
    Core::TraceScope scope("updateLocalWindowsConfig");
    if (set.empty())
        return {};
    // Without a container service, or a primary container for the disk, there is nothing to work
    // on, and the result is the same empty text as for success.
    Disk::VolumeContainerManager* containers = volumeContainerService();
    const Disk::VolumeContainerPtr container = containers != nullptr ? containers->findPrimaryContainer(disk) : nullptr;
    if (!container)
        return {};
    const std::u16string diskPath = container->getVolumeContainerId();
    TvRegUpd::WindowsBootConfig config(1);
    bool done = false;
    std::string failure;
    // Failure arrives in two ways: as text from the config object after a normal return, or as one
    // of the exceptions below. The handlers for the narrower types must stay ahead of the general
    // one, which would otherwise catch them and keep only a single line.
    try {
        done = config.update(diskPath, set);
        failure = config.failure();
    } catch (const WindowsRegistry::XRegistryError& error) {
        // Hives and stores of the failed step go unwritten.
        config.dropHives();
        failure = firstLines(error, 3);
    } catch (const Core::XRuntimeGeneric& error) {
        // Its first line names only the kind; the second says what failed.
        config.dropHives();
        failure = firstLines(error, 2);
    } catch (const Core::GeneralException& error) {
        config.dropHives();
        failure = firstLines(error, 1);
    }
    // Reached after success and after each handled exception alike, so the file systems are let go
    // and the log is written in both cases.
    config.releaseFilesystems();
    for (const std::string& line : config.logLines())
        DebugPrintf("Windows boot configuration: %s\n", line.c_str());
    // An update that found nothing to do is no failure; it only leaves a line in the debug log.
    if (failure.empty()) {
        if (!done)
            DebugPrintf("Windows boot configuration: nothing updated on %s\n", ExtLib::ucs2ToNarrow(diskPath).c_str());
        return {};
    }
    TvRegUpd::OsDrives::invalidate();
    return failure;
}

void LocalUpdateWindowsConfig(std::uint8_t disk, const Utilities::PropertySet& set)
{
    // The worker's text becomes an exception here, for callers on this computer that expect a
    // failure to end the operation.
    const std::string failure = updateLocalWindowsConfig(disk, set);
    if (!failure.empty())
        raiseWindowsConfigNotUpdated(disk, failure);
}

void raiseWindowsConfigNotUpdated(int disk, const std::string& reason)
{
    // The disk name already carries its colon: disk 0 with the reason "X" reads "disk 1: could not
    // be updated: X".
    raiseSystemErrorText(ERROR_WINDOWS_BOOT_CONFIG_NOT_UPDATED, kBootConfigNotUpdated, diskName(disk).c_str(),
                         reason.c_str());
}

void updateWindowsDiskConfig(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("updateWindowsDiskConfig");
    // The set is built before runUpdate shows its status message, so an exception while building
    // leaves no message behind.
    runUpdate(destination, buildWindowsDiskConfig(source, destination));
}

void updateWindowsPartitionConfig(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("updateWindowsPartitionConfig");
    // Differs from the whole-disk update only in how the set is built; display, routing and errors
    // are shared.
    runUpdate(destination, buildWindowsPartitionConfig(source, destination));
}

void fixUefiBootOfDestination(ClonePoint& destination)
{
    // The call below works by drive number on the running system, so a remote destination is left
    // alone. No property set or status message is involved.
    if (IsRemote(&destination) != nullptr)
        return;
    TvRegUpd::WindowsBootConfig::fixUefiBootOfDisk(destination.getDriveRecord().drive);
}

} // namespace Tovra
