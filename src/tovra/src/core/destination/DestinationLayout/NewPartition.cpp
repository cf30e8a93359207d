#include "tovra/src/core/destination/DestinationLayout/NewPartition.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/destination/DestinationLayout/SystemIds.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainerLvm.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/Lvm/LvmPropertyIds.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr std::int64_t kPhysicalVolumeHeader = 384;
constexpr std::uint32_t kRoleLvmPhysicalVolume = 25;

std::int64_t maxPrimarySlots(const ImageDriveRecord& record)
{
    if (record.diskFormat != kFormatGptDisk)
        return 4;
    const Disk::DiskFormatPropertiesGpt gpt(record.extraProperties);
    return gpt.isGptSlotCountAvailable() ? static_cast<std::int64_t>(gpt.getGptSlotCount()) : 4;
}

} // namespace

int CreateNewPartition(ClonePoint& source, ClonePoint& destination, std::size_t index, bool fullCheck)
{
    Core::TraceScope scope("CreateNewPartition");
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    if (index >= from.partitions.size())
        return -1;
    ImagePartitionRecord& s = from.partitions[index];
    const std::int64_t f = calculatePartitionAlignment(source, destination, s, true);
    bool logical = s.extended;

    // The end of the last partition, the largest order and the primaries.
    std::int64_t a = 0;
    std::int64_t e = f;
    std::uint32_t largestOrder = 0;
    std::int64_t primaries = 0;
    for (const ImagePartitionRecord& entry : to.partitions) {
        largestOrder = std::max(largestOrder, entry.order);
        if (entry.firstSector >= a) {
            a = entry.firstSector + entry.sectorCount;
            e = calculatePartitionAlignment(source, destination, entry, false);
        }
        if (!entry.extended)
            ++primaries;
    }
    bool moved = false;

    std::int64_t used = primaries;
    if (!settingsFlag(Utilities::Keys::kIgnoreLvm))
        if (Disk::VolumeContainerManager* containers = volumeContainerService()) {
            std::int64_t slots = 0;
            for (const Disk::PartitionNodePtr& node : containers->getAllVolumes(to.drive)) {
                if (!node)
                    continue;
                if (node->hasPrimarySlot())
                    ++slots;
                // A physical volume is no entry of the table: known by its
                // role, or by its contents in a partition of another type.
                if (static_cast<std::uint32_t>(node->getRole()) == kRoleLvmPhysicalVolume ||
                    isRebuiltPhysicalVolume(node))
                    if (const auto device = node->getBlockDevice()) {
                        const auto end = static_cast<std::int64_t>(device->getAbsoluteLba(0) + device->getBlockCount());
                        if (end > a)
                            a = end;
                        largestOrder = std::max(largestOrder, nodeOrderNumber(node));
                        moved = true;
                    }
            }
            used = std::max(used, slots);
        }
    const DestinationExtendedContainer& extended = destinationExtendedContainer();
    const std::int64_t x = extended.start;
    const std::int64_t y = extended.size;
    if (x != 0)
        ++used;

    const std::int64_t k = maxPrimarySlots(to);
    if (!logical) {
        if (used < k) {
            if (x != 0 && a < x + y) {
                const std::int64_t after =
                    roundPartitionEnd(source, destination, 1, get_safe_total_dst_sectors(source, destination), f, -1) -
                    y - x;
                if (after < MinimumPartitionSize(source, destination, index, fullCheck)) {
                    logical = true;
                } else {
                    a = x + y;
                    e = calculateExtentAlignment(source, destination, x, y, false);
                }
            }
        } else {
            if (x == 0 || a > x + y)
                return -1;
            logical = true;
        }
    } else if (x != 0 ? a > x + y : used >= k) {
        return -1;
    }

    const std::uint32_t order = used != 0 ? largestOrder + 1 : largestOrder;
    std::int64_t start = 0;
    if (logical) {
        const std::int64_t base = a == 0 && x > 0 ? x : roundPartitionSize(source, destination, 1, a, true, f);
        start = roundPartitionSize(source, destination, 1, base + 1, false, f);
        // Its extended boot record needs a sector of its own before it.
        if (start <= a)
            return -1;
    } else {
        start = a != 0 && f == e && !moved ? a : roundPartitionSize(source, destination, 1, a, false, f);
    }
    std::int64_t space =
        roundPartitionEnd(source, destination, 1, get_safe_total_dst_sectors(source, destination), f, -1) - start;

    const bool lvm = isLvmPartitionHandled(s);
    std::int64_t extent = kDefaultLvmExtentSize;
    if (lvm) {
        extent = LvmExtentSize(from, to, index);
        // A group of its name on the disk may hold the volume as it stands.
        if (const auto group = findLvmVolumeGroup(LvmVgName(s), to.drive))
            space = std::max(space, group->largestFreeSegmentSpace() / 512);
        // The physical volume that will hold it starts where the volume would.
        s.extraProperties.set(Utilities::Property(Disk::PID_PV_START_SECTOR, static_cast<std::uint64_t>(start)));
        start += kPhysicalVolumeHeader;
        to.sectorsUsed += kPhysicalVolumeHeader;
    }

    const std::int64_t code = getVolumeSizeCode(static_cast<int>(to.partitions.size()));
    const std::int64_t original = space;
    if (code < 0 && code >= -100)
        space = static_cast<std::int64_t>(static_cast<double>(space) / 100.0 * static_cast<double>(-code));
    else if (code > 0 && code * 2048 < space)
        space = code * 2048;
    if (!lvm && space != original)
        space = roundPartitionEnd(source, destination, 1, to.sectorsUsed + space, f, -1) - to.sectorsUsed;
    if (lvm && extent > 0)
        space -= space % extent;

    std::int64_t size = 0;
    const EngineRunFlags& fat = engineRunFlags();
    if ((s.gflags & CF_SECTOR_COPY) || settingsFlag(Utilities::Keys::kFlagImageAll) || layoutFlags().keepSourceSizes) {
        size = s.sectorCount;
        if (size > space)
            return -1;
    } else {
        if (IsFat(s.systemId) && !IsFat32Partition(s) && !fat.fat32Conversion)
            space = std::min(space, ((s.gflags & CF_NT_FAT16) || fat.fat64kClusters) && !fat.fatLimit
                                        ? kLargestNtFat16Sectors
                                        : kLargestFat16Sectors);
        if (space < MinimumPartitionSize(source, destination, index, fullCheck))
            return -1;
        size = space;
    }

    // Rounding up to the alignment may reach past the disk's last sector.
    if (start + size > to.totalSectors)
        return -1;
    AddAPartition(source, destination, to, 1, 0, logical, order, start, size, s.systemId, logical ? false : s.bootable,
                  true, fullCheck);
    ImagePartitionRecord& added = to.partitions.back();
    added.sectorsUsed = s.sectorsUsed;
    added.gflags = s.gflags & ~static_cast<std::uint64_t>(CF_DYNAMIC);
    added.flags = s.flags;
    return static_cast<int>(to.partitions.size() - 1);
}

void RemoveNewPartition(ClonePoint& source, ClonePoint& destination, int index)
{
    Core::TraceScope scope("RemoveNewPartition");
    (void)source;
    ImageDriveRecord& to = destination.getDriveRecord();
    if (index >= 0 && !to.partitions.empty() && static_cast<std::size_t>(index) == to.partitions.size() - 1)
        to.partitions.pop_back();
}

} // namespace Tovra
