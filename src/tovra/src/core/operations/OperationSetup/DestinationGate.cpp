#include "tovra/src/core/operations/OperationSetup/DestinationGate.h"

#include "Core/Trace.h"
#include "Disk/Drive/DiskDrive.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "tovra/src/core/base/MessageIds/SetupMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"
#include "tovra/src/core/destination/DestinationLayout/LayoutWriter.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/network/Dispatch/BootPartitionSlot.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/network/Dispatch/Remote.h"
#include "tovra/src/core/network/PeerDisks/PeerDeviceView.h"
#include "tovra/src/core/operations/CopyOperations/SourceChecks.h"
#include "tovra/src/core/operations/OperationSetup/DestinationCheck.h"
#include "tovra/src/core/operations/OperationSetup/OperationChooser.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/DiskTable/VirtualPartitionRecord.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace Tovra {

namespace {

constexpr int kCodeUnknownRoad = 8029;

std::uint32_t& passed()
{
    static std::uint32_t roads = 0;
    return roads;
}

std::uint32_t bit(Road road)
{
    return static_cast<std::uint32_t>(road);
}

bool writesDisk(TransferOption option)
{
    return option == OPTION_DISK_TO_DISK || option == OPTION_FILE_TO_DISK || option == OPTION_PART_TO_PART ||
           option == OPTION_FILE_TO_PART;
}

bool writesImage(TransferOption option)
{
    return option == OPTION_DISK_TO_FILE || option == OPTION_PART_TO_FILE;
}

bool partitionOperation(TransferOption option)
{
    return option == OPTION_PART_TO_PART || option == OPTION_FILE_TO_PART || option == OPTION_PART_TO_FILE;
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// The roads of one point: its device, or the disk it names.
std::uint32_t roadsOfPoint(ClonePoint& point)
{
    std::uint32_t roads = 0;
    deviceCommand* device = point.getDevice();
    const bool image = dynamic_cast<TovImage_11*>(&point) != nullptr;
    if (dynamic_cast<Remote*>(&point) != nullptr || dynamic_cast<PeerDeviceView*>(device) != nullptr ||
        (!image && isRemoteDrive(point.getDriveRecord())))
        roads |= bit(Road::Peer);
    if (device != nullptr) {
        switch (device->getDeviceType()) {
        case kDeviceImageFile:
            roads |= bit(startsWithNoCase(point.getName(), "http") ? Road::Http : Road::File);
            break;
        case kDeviceCdDvd:
            roads |= bit(Road::Disc);
            break;
        case kDeviceTape:
        case kDevicePipe:
            roads |= bit(Road::Tape);
            break;
        case kDeviceRemoteMaster:
        case kDeviceRemoteSlave:
            roads |= bit(Road::Peer);
            break;
        case kDeviceMulticast:
            roads |= bit(Road::Multicast);
            break;
        default:
            // A device of a road added without its way through here.
            raiseInternalError(kCodeUnknownRoad, "The destination gate knows no road of device type %d",
                               device->getDeviceType());
        }
    } else if (image) {
        roads |= bit(Road::File);
    }
    // A session's client reads its image through a peer's device over the
    // session's channel: the multicast road, not the peer's.
    if (IsMulticastMaster(&point) != nullptr)
        roads = (roads & ~bit(Road::Peer)) | bit(Road::Multicast);
    if (!image && (roads & bit(Road::Peer)) == 0)
        roads |= bit(Road::Disk);
    return roads;
}

// A restore from an image whose partitions cannot be looked at before they
// are reached (a multicast session's stream, or an image whose partitions'
// places it does not give, as one captured onto a disc): a volume whose own
// layout names its sector size and whose driver keeps it as it lies (XFS)
// cannot be shown to fit the destination's larger sectors, so it is refused
// as one that does not fit is. A partition that can be looked at is judged
// by its bytes (checkSectorSizes).
void refuseUnseenLayouts(ClonePoint& source, ClonePoint& destination, std::int64_t partition)
{
    auto* image = dynamic_cast<TovImage_11*>(&source);
    deviceCommand* device = image != nullptr ? image->getDevice() : nullptr;
    if (device == nullptr)
        return;
    const int type = device->getDeviceType();
    const bool seeks = type == kDeviceImageFile || type == kDeviceRemoteMaster || type == kDeviceCdDvd;
    const std::int64_t to = bytesPerSectorOf(destination.getDriveRecord());
    const std::int64_t from = diskSectorSizeOf(source.getDriveRecord(), to);
    if (from >= to)
        return;
    const std::vector<ImagePartitionRecord>& entries = source.getDriveRecord().partitions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if ((partition >= 0 && static_cast<std::size_t>(partition) != i) || (seeks && entries[i].startPosition > 0))
            continue;
        for (const CopyDriverRow& row : copyDriverRows()) {
            const bool keptAsItLies = row.layoutUnit != nullptr && !row.rebuildsLayout && row.smartImageFlag != 0;
            if (keptAsItLies && (entries[i].gflags & row.smartImageFlag) == row.smartImageFlag) {
                raiseUserError(static_cast<int>(ERROR_SECTOR_SIZE_PARTITION), static_cast<int>(i) + 1,
                               static_cast<int>(from), static_cast<int>(to));
            }
        }
    }
}

// A disk that takes no writes, here or at the peer, is no destination.
void refuseReadOnlyDestination(ClonePoint& destination)
{
    if (dynamic_cast<TovImage_11*>(&destination) != nullptr)
        return;
    const Disk::DiskDriveRef drive = getTovraDisk(destination.getDriveRecord().drive, false);
    if (!drive || !drive->hasMediumFlag())
        return;
    DebugPrintf("destination drive is read-only\n");
    raiseUsageError(int(ERROR_INVALID_DRIVE_CHOSEN), getMessageText(TXT_DESTINATION).c_str());
}

DestinationPlan planOf(ClonePoint& source, ClonePoint& destination, std::uint32_t roads)
{
    DestinationPlan plan;
    plan.destination = &destination;
    plan.option = source.getTransferOption();
    plan.roads = roads;
    const ImageDriveRecord& to = destination.getDriveRecord();
    const std::int64_t toSize = writesDisk(plan.option) ? bytesPerSectorOf(to) : 512;
    plan.destinationSectorSize = static_cast<std::uint32_t>(toSize);
    plan.sourceSectorSize = static_cast<std::uint32_t>(diskSectorSizeOf(source.getDriveRecord(), toSize));
    plan.convertedToGpt = restoreFixupOptions().convertedToGpt;
    if (partitionOperation(plan.option))
        plan.sourcePartition = source.getCurrentVolume();
    if (partitionOperation(plan.option) && plan.option != OPTION_PART_TO_FILE)
        plan.destinationPartition = destination.getCurrentVolume();
    // The boot disk's own boot partition that "-SVB" keeps, found while its
    // label can be read.
    if ((plan.option == OPTION_DISK_TO_DISK || plan.option == OPTION_FILE_TO_DISK) &&
        restoreFixupOptions().virirIzuzPresent && isOsBootDisk(to) && !virtualPartitionRecord().found) {
        MbrSlot slot;
        if (getVirirIzuzPe(slot))
            plan.keptStarts.push_back(slot.startLba);
    }
    if (plan.option == OPTION_DISK_TO_DISK || plan.option == OPTION_FILE_TO_DISK) {
        // The layout the check accepted, as the copy writes it: its
        // partitions, the scheme of its table, the system partitions a new
        // GPT gets and the extended partition, planned here once.
        if (plannedLayoutOf(destination) == nullptr)
            return plan;
        WritingLayout layout = planWritingLayout(source, destination);
        plan.layoutPlanned = true;
        plan.layout = std::move(layout.partitions);
        plan.sectorsUsed = layout.sectorsUsed;
        plan.extendedArea = layout.extendedArea;
        plan.diskFormat = targetDiskFormatSetting(source);
        if (!source.get(Utilities::Keys::kFlagImageRaw)) {
            plan.systemPartitions = planGptSystemPartitions(source, destination);
            plan.systemShift = planGptSystemPartitionsShift(source, destination);
        }
        planWrittenPartitions(source, destination, plan);
        return plan;
    }
    const std::vector<ImagePartitionRecord>& layout = to.partitions;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const ImagePartitionRecord& entry = layout[i];
        if (plan.destinationPartition >= 0 && static_cast<std::int64_t>(i) != plan.destinationPartition)
            continue;
        plan.partitions.push_back(
            PlannedPartition::of(i, entry.firstSector, entry.sectorCount, entry.systemId, plan.destinationSectorSize));
    }
    return plan;
}

} // namespace

std::uint32_t DestinationGate::roadsOf(ClonePoint& source)
{
    std::uint32_t roads = roadsOfPoint(source);
    if (ClonePoint* sink = source.getSink())
        roads |= roadsOfPoint(*sink);
    if (source.get(Utilities::Keys::kFlagImageRaw))
        roads |= bit(Road::SectorCopy);
    if (source.get(Utilities::Keys::kFlagImageAll))
        roads |= bit(Road::EverySector);
    if (!cloneArguments().commandLineOperation)
        roads |= bit(Road::Menus);
    return roads;
}

void DestinationGate::pass(ClonePoint& source)
{
    Core::TraceScope scope("DestinationGate", "pass");
    clearDestinationPlan();
    ClonePoint* sink = source.getSink();
    const TransferOption option = source.getTransferOption();
    if (sink == nullptr || !(writesDisk(option) || writesImage(option)))
        return;
    const std::uint32_t roads = roadsOf(source);
    if (writesDisk(option)) {
        refuseReadOnlyDestination(*sink);
        const std::int64_t partition = partitionOperation(option) ? std::int64_t(source.getCurrentVolume()) : -1;
        checkSectorSizes(source, *sink, partition);
        refuseUnseenLayouts(source, *sink, partition);
    }
    DestinationPlan plan = planOf(source, *sink, roads);
    DebugPrintf("Destination gate passed: %s\n", plan.roadNames().c_str());
    for (const PlannedSystemPartition& system : plan.systemPartitions)
        DebugPrintf("Planned %s partition: sector %lld, %lld sectors\n", systemPartitionName(system.role),
                    static_cast<long long>(system.firstSector), static_cast<long long>(system.sectorCount));
    if (plan.extendedArea.sectorCount > 0)
        DebugPrintf("Planned extended partition: sector %lld, %lld sectors\n",
                    static_cast<long long>(plan.extendedArea.firstSector),
                    static_cast<long long>(plan.extendedArea.sectorCount));
    for (const PlannedPartition& planned : plan.partitions) {
        DebugPrintf("Planned partition %u: sector %lld, %lld sectors, type 0x%02X\n",
                    static_cast<unsigned>(planned.index) + 1, static_cast<long long>(planned.firstSector),
                    static_cast<long long>(planned.sectorCount), planned.systemId);
        if (planned.alignment != 0)
            DebugPrintf("Planned partition %u: aligned on %lld sectors\n", static_cast<unsigned>(planned.index) + 1,
                        static_cast<long long>(planned.alignment));
        if (planned.chsPlanned)
            DebugPrintf("Planned partition %u: CHS %u/%u/%u to %u/%u/%u\n", static_cast<unsigned>(planned.index) + 1,
                        planned.startChs.cylinder, planned.startChs.head, planned.startChs.sector,
                        planned.endChs.cylinder, planned.endChs.head, planned.endChs.sector);
    }
    for (const auto& [first, end] : plan.physicalVolumes)
        DebugPrintf("Planned physical volume: sector %lld, %lld sectors\n", static_cast<long long>(first),
                    static_cast<long long>(end - first));
    passed() |= roads;
    setDestinationPlan(std::move(plan));
}

std::uint32_t DestinationGate::roadsPassed()
{
    return passed();
}

} // namespace Tovra
