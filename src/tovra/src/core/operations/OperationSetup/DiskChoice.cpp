#include "tovra/src/core/operations/OperationSetup/DiskChoice.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/Access/DiskDriveAccess.h"
#include "Disk/OsVolumesDisk/DiskDriveOsVolumes.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/operations/CopyOperations/OperationPoints.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDisk.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/DriveList/DriveList.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Tovra {

namespace {

bool readsBootSignature(ClonePoint& source, ClonePoint& destination, int disk)
{
    ImageDriveRecord& record = destination.getDriveRecord();
    const std::uint8_t saved = record.drive;
    record.drive = static_cast<std::uint8_t>(disk);
    std::vector<std::uint8_t> sector(4096);
    int failed = 1;
    try {
        failed = ReadDiskSectors(nullptr, &destination, record, 0, sector.data(), 1, false, false);
    } catch (...) {
        failed = 1;
    }
    record.drive = saved;
    (void)source;
    if (failed != 0) {
        DebugPrintf("Unable to read disk sectors\n");
        return false;
    }
    std::uint16_t signature = 0;
    std::memcpy(&signature, sector.data() + 510, sizeof signature);
    if (Core::FromLittleEndian16(signature) != 0xAA55) {
        DebugPrintf("No valid boot signature\n");
        return false;
    }
    return true;
}

bool isOsVolumesDisk(const Disk::DiskDriveRef& drive)
{
    return drive && (drive == getOsVolumesDisk() || dynamic_cast<Disk::DiskDriveOsVolumes*>(drive.get()) != nullptr);
}

// The partitions the program reads from a disk whose first sector names
// none: a volume over the whole disk, a physical volume, a GPT behind a
// damaged protective MBR.
int partitionsReadFromDisk(int disk)
{
    try {
        return int(makeDiskPoint(std::to_string(disk + 1), 0)->getPartitionCount());
    } catch (...) {
        return 0;
    }
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

} // namespace

bool disksAreOneDevice(int a, int b)
{
    if (a == b)
        return true;
    if (a < 0 || b < 0)
        return false;
    constexpr std::int32_t kind = Disk::DiskDriveAccess::kIdDeviceNumber;
    const Disk::DiskDriveRef first = getTovraDisk(a, false);
    const Disk::DiskDriveRef second = getTovraDisk(b, false);
    return first && second && first->hasId(kind) && second->hasId(kind) &&
           first->getNumericId(kind) == second->getNumericId(kind);
}

int diskHoldingImage(ClonePoint& image)
{
    const std::string name = image.getName();
    if (name.empty())
        return -1;
    if (deviceCommand* device = image.getDevice())
        return device->GetDrive(name);
    return DriveList::diskAndStart(name, nullptr);
}

std::vector<DriveRow> collectDriveRows(ClonePoint& source, ClonePoint& destination, bool chooseDestination,
                                       int imageDisk, bool peerLink)
{
    Core::TraceScope scope("collectDriveRows");
    const TransferOption option = source.getTransferOption();
    const int sourceDisk = source.getDriveRecord().drive;
    const bool sourceIsDisk = option == OPTION_DISK_TO_DISK || option == OPTION_PART_TO_PART;
    const bool raw = source.get(Utilities::Keys::kFlagImageRaw);
    std::vector<DriveRow> rows;
    const int highest = getHighestTovraDiskNumber();
    for (int n = 0; n <= highest; ++n) {
        const Disk::DiskDriveRef drive = getTovraDisk(n, false);
        if (!drive)
            continue;
        TovraDisk* entry = getTovraDiskEntry(n);
        DriveRow row;
        row.number = std::uint16_t(n + 1);
        row.hasGeometry = entry != nullptr && entry->geometry().isValid();
        const std::int64_t bytes = std::max<std::int64_t>(drive->getBytesPerSector(), 1);
        row.totalSectors = drive->getTotalSectors();
        row.sizeMb = std::int32_t(row.totalSectors / std::max<std::int64_t>(1048576 / bytes, 1));
        row.model = trimmed(row.hasGeometry ? entry->geometry().modelNumber() : drive->getModelNumber());
        row.heads = int(drive->getHeads());
        row.sectorsPerTrack = int(drive->getSectorsPerTrack());
        row.dynamic = row.hasGeometry && LocalFindDiskType(n);
        ImageDriveRecord probe;
        probe.drive = std::uint8_t(n);
        row.remote = isRemoteDrive(probe);
        if (row.hasGeometry) {
            try {
                row.partitions = std::int16_t(NormalCheckPartitionInfo(source, destination, chooseDestination, n));
            } catch (const GError&) {
                row.partitions = 0;
            }
        }
        row.isSource = chooseDestination && sourceIsDisk && n == sourceDisk;
        DebugPrintf("Initial flag %s\n", row.hasGeometry ? "true" : "false");
        row.selectable = row.hasGeometry;
        if (row.selectable && chooseDestination && (option == OPTION_PART_TO_PART || option == OPTION_FILE_TO_PART))
            row.selectable = readsBootSignature(source, destination, n);
        if (row.selectable && !chooseDestination && row.partitions == 0 && !raw)
            row.partitions = std::int16_t(partitionsReadFromDisk(n));
        if (row.selectable && !chooseDestination && row.partitions == 0 && !raw) {
            DebugPrintf("No partition table\n");
            row.selectable = false;
        }
        if (row.selectable && chooseDestination && !peerLink && option == OPTION_DISK_TO_DISK) {
            if (disksAreOneDevice(sourceDisk, n)) {
                DebugPrintf("destination is same as source\n");
                row.selectable = false;
            } else if (disksShareContainer(sourceDisk, n)) {
                DebugPrintf("destination shares a container with source\n");
                row.selectable = false;
            }
        }
        if (row.selectable && chooseDestination && isOsVolumesDisk(drive) &&
            (option == OPTION_DISK_TO_DISK || option == OPTION_FILE_TO_DISK)) {
            DebugPrintf("destination drive cannot be OS Volumes disk\n");
            row.selectable = false;
        } else if (row.selectable && chooseDestination && drive->hasMediumFlag()) {
            DebugPrintf("destination drive is read-only\n");
            row.selectable = false;
        }
        if (chooseDestination && imageDisk >= 0 && disksAreOneDevice(n, imageDisk)) {
            row.holdsImage = true;
            // A whole-disk restore would overwrite the image it reads, but
            // for the preserve list's image, which is moved aside first.
            if (row.selectable && option == OPTION_FILE_TO_DISK && !readPreserveList(settingsStore())) {
                DebugPrintf("destination drive holds the image file\n");
                row.selectable = false;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<DriveRow> driveRowsFor(ClonePoint& source, ClonePoint& destination, bool chooseDestination, bool peerLink)
{
    const TransferOption option = source.getTransferOption();
    const int imageDisk = chooseDestination && option == OPTION_FILE_TO_DISK ? diskHoldingImage(source) : -1;
    return collectDriveRows(source, destination, chooseDestination, imageDisk, peerLink);
}

bool driveRowsRefused(const std::vector<DriveRow>& rows, TransferOption option, bool chooseDestination, bool named)
{
    const bool anySelectable = std::any_of(rows.begin(), rows.end(), [](const DriveRow& r) { return r.selectable; });
    if (!chooseDestination && !anySelectable) {
        RaiseOrShowError(named, GError::Usage, int(ERROR_NO_VALID_SOURCE_DRIVE));
        return true;
    }
    if (option == OPTION_DISK_TO_DISK && rows.size() < 2) {
        RaiseOrShowError(named, GError::Usage, int(ERROR_ONLY_ONE_DRIVE_CANNOT_CLONE));
        return true;
    }
    return false;
}

bool chooseNamedDisk(ClonePoint& source, ClonePoint& destination, bool chooseDestination, bool peerLink)
{
    Core::TraceScope scope("chooseNamedDisk");
    const std::vector<DriveRow> rows = driveRowsFor(source, destination, chooseDestination, peerLink);
    if (driveRowsRefused(rows, source.getTransferOption(), chooseDestination, true))
        return true;
    ImageDriveRecord& record = (chooseDestination ? destination : source).getDriveRecord();
    const CloneArguments& args = cloneArguments();
    const std::string text = chooseDestination ? args.destinationText : args.sourceText;
    const int wanted = std::atoi(text.c_str());
    const auto it = std::find_if(rows.begin(), rows.end(), [wanted](const DriveRow& r) { return r.number == wanted; });
    if (wanted < 1 || it == rows.end() || !it->hasGeometry || !it->selectable)
        raiseUsageError(int(ERROR_INVALID_DRIVE_CHOSEN),
                        getMessageText(chooseDestination ? TXT_DESTINATION : TXT_SOURCE).c_str());
    record.drive = std::uint8_t(wanted - 1);
    return false;
}

} // namespace Tovra
