#include "tovra/src/core/operations/OperationSetup/PartitionChoice.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/NewPartition.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/operations/OperationSetup/DiskChoice.h"
#include "tovra/src/core/operations/OperationSetup/OperationChooser.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DriveList/DriveList.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/Settings/SettingKeys.h"

#include <vector>

namespace Tovra {

namespace {

constexpr std::int64_t kFat16Limit = 4194050;
constexpr std::int64_t kNtFat16Limit = 8387586;

} // namespace

ImageLocation imageLocation(ClonePoint& source, ClonePoint& destination)
{
    ImageLocation where;
    if (source.getName().empty())
        return where;
    deviceCommand* device = source.getDevice() != nullptr ? source.getDevice() : destination.getDevice();
    std::int64_t start = -1;
    where.drive = device != nullptr ? device->GetDriveAndStart(source.getName(), start)
                                    : DriveList::diskAndStart(source.getName(), &start);
    where.start = where.drive >= 0 ? start : -1;
    return where;
}

DestinationChecks checkDestinationPartitions(ClonePoint& source, ClonePoint& destination, int newIndex, bool fullCheck,
                                             ImageLocation image)
{
    Core::TraceScope scope("checkDestinationPartitions");
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& t = destination.getDriveRecord();
    DestinationChecks checks;
    checks.rows.resize(t.partitions.size());
    const std::size_t v = source.getCurrentVolume();
    if (v >= from.partitions.size())
        return checks;
    const ImagePartitionRecord& s = from.partitions[v];
    const std::int64_t minimum = MinimumPartitionSize(source, destination, v, fullCheck);
    const TransferOption option = source.getTransferOption();

    std::int64_t identicalStart = -1;
    std::int64_t imageStart = -1;
    if (option == OPTION_PART_TO_PART) {
        if (IsRemote(&source) == nullptr && IsRemote(&destination) == nullptr && disksAreOneDevice(from.drive, t.drive))
            identicalStart = s.firstSector;
    } else if (image.drive >= 0 && (image.drive == t.drive ||
                                    (IsRemote(&destination) == nullptr && disksAreOneDevice(image.drive, t.drive)))) {
        imageStart = image.start;
    }

    const EngineRunFlags& fat = engineRunFlags();
    std::int64_t fatLimit = 0;
    if (!(s.gflags & CF_NTFS) && IsFat(s.systemId) && !IsFat32Partition(s) && !fat.fat32Conversion)
        fatLimit = ((s.gflags & CF_NT_FAT16) || fat.fat64kClusters) && !fat.fatLimit ? kNtFat16Limit : kFat16Limit;
    const bool override = layoutFlags().overrideSpaceChecks;
    for (std::size_t i = 0; i < t.partitions.size(); ++i) {
        const ImagePartitionRecord& d = t.partitions[i];
        PartitionChoice& c = checks.rows[i];
        const bool isNew = int(i) == newIndex;
        const bool holdsImage = !isNew && imageStart >= 0 && d.firstSector == imageStart;
        if (!override && !isNew) {
            if (d.sectorCount < minimum) {
                c.selectable = false;
                c.reason = MSG_NOT_ENOUGH_ROOM_ON_TARGET_PARTITION;
            } else if (d.firstSector == identicalStart) {
                c.selectable = false;
                c.reason = MSG_SOURCE_AND_TARGET_PARTITION_IDENTICAL;
            }
        }
        if (holdsImage) {
            // A partition restore onto the partition that holds the image
            // would overwrite what it reads: the preserve list does not move
            // the image out of a partition restore's way.
            c.holdsImage = true;
            c.selectable = false;
            c.reason = MSG_SOURCE_IMAGE_ON_TARGET_PARTITION;
        }
        // A partition within the limit is never too big, wherever the
        // disk's usable end puts the limit's aligned end.
        if (c.selectable && fatLimit != 0 && d.sectorCount > fatLimit) {
            const std::int64_t alignment = calculatePartitionAlignment(source, destination, s, true);
            const std::int64_t end = roundPartitionEnd(source, destination, 1, d.firstSector + fatLimit, alignment, -1);
            if (d.sectorCount > end - d.firstSector) {
                c.selectable = false;
                c.reason = MSG_DEST_PARTITION_TO_BIG_FOR_FAT;
            }
        }
        if (!c.selectable)
            DebugPrintf("partition %u: %s\n", unsigned(i + 1), getMessageText(c.reason).c_str());
    }
    return checks;
}

PartitionOffer::PartitionOffer(ClonePoint& source, ClonePoint* destination, bool forDestination, bool fullCheck)
    : source(source), destination(destination)
{
    if (forDestination)
        newIndex = CreateNewPartition(source, *destination, source.getCurrentVolume(), fullCheck);
    const std::size_t n = (forDestination ? *destination : source).getDriveRecord().partitions.size();
    if (forDestination)
        checks =
            checkDestinationPartitions(source, *destination, newIndex, fullCheck, imageLocation(source, *destination));
    else
        checks.rows.resize(n);
}

void PartitionOffer::dropNew()
{
    if (newIndex >= 0)
        RemoveNewPartition(source, *destination, newIndex);
    newIndex = -1;
}

bool imageDispositionAccepted(std::uint32_t bodyId)
{
    const int answer = legacyRunFlags().batch ? 0 : getOperationChooser().askImageDisposition(bodyId);
    if (answer == 2)
        return false;
    ProtectedFiles::setRecoveredImageDisposition(settingsStore(), answer == 0);
    return true;
}

void markNamedPartitions(ClonePoint& imagePoint, ImageDriveRecord& record, ImageDriveRecord& marked)
{
    const int n = int(record.partitions.size());
    const CloneArguments& args = cloneArguments();
    std::vector<int> numbers{args.sourcePartition};
    if (imagePoint.getTransferOption() == OPTION_PART_TO_FILE)
        numbers.insert(numbers.end(), args.sourcePartitionList, args.sourcePartitionList + args.sourcePartitionCount);
    for (int number : numbers)
        if (number < 1 || number > n || std::size_t(number) > marked.partitions.size())
            raiseUsageError(int(ERROR_INVALID_IMAGE_SOURCE_PARTITION));
    for (int number : numbers)
        marked.partitions[std::size_t(number - 1)].flagInp |= 3;
}

int chooseNamedPartition(ClonePoint& source, ClonePoint* destination, bool forDestination)
{
    Core::TraceScope scope("chooseNamedPartition");
    PartitionOffer offer(source, destination, forDestination, true);
    const int n = int((forDestination ? *destination : source).getDriveRecord().partitions.size());
    const TransferOption option = source.getTransferOption();
    const CloneArguments& args = cloneArguments();
    if (forDestination) {
        const int target = args.destinationPartition;
        if (target < 1 || target > n) {
            offer.dropNew();
            raiseUsageError(int(ERROR_TARGET_PARTITION_INVALID));
        }
        const PartitionChoice& c = offer.checks.rows[std::size_t(target - 1)];
        if (!c.selectable) {
            offer.dropNew();
            raiseUsageError(int(ERROR_REASON_FOR_ABORT_11086), getMessageText(c.reason).c_str());
        }
        if (target - 1 == offer.newIndex)
            destination->set(Utilities::Keys::kGetAddPartition, true);
        else
            offer.dropNew();
        return target;
    }
    std::vector<int> numbers{args.sourcePartition};
    if (option == OPTION_PART_TO_FILE)
        numbers.insert(numbers.end(), args.sourcePartitionList, args.sourcePartitionList + args.sourcePartitionCount);
    for (int number : numbers)
        if (number < 1 || number > n)
            raiseUsageError(int(ERROR_SOURCE_PARTITION_INVALID));
    return args.sourcePartition;
}

} // namespace Tovra
