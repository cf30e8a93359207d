#include "tovra/src/core/destination/DestinationLayout/FreeSpace.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionDrivers.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/destination/DestinationLayout/SystemIds.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "Core/Trace.h"

#include <algorithm>
#include <vector>

namespace Tovra {

namespace {

std::vector<std::int64_t> destinationSizes(const ImageDriveRecord& record)
{
    std::vector<std::int64_t> sizes;
    for (const ImagePartitionRecord& entry : record.partitions)
        sizes.push_back(entry.sectorCount);
    return sizes;
}

// A partition grows in units of the next one's alignment, but placement
// rounds its end up to its own: while the grown layout does not fit, the
// partition that grew most gives back whole units. The sizes are left as
// they were before placement rounded them.
void giveBackOvergrowth(ClonePoint& source, ClonePoint& destination, const std::vector<std::int64_t>& least)
{
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    std::vector<std::int64_t> sizes = destinationSizes(to);
    const std::size_t n = std::min({sizes.size(), least.size(), from.partitions.size()});
    for (;;) {
        userInterrupt();
        std::int64_t freeSectors = 0;
        const bool fits = placeDestinationPartitions(source, destination, freeSectors) == 0;
        // The sectors by which the layout overran the disk.
        std::int64_t excess = std::max<std::int64_t>(1, -freeSectors);
        if (!to.partitions.empty()) {
            const ImagePartitionRecord& last = to.partitions.back();
            const std::int64_t total = get_safe_total_dst_sectors(source, destination);
            excess = std::max(excess, last.firstSector + last.sectorCount - total);
        }
        for (std::size_t i = 0; i < sizes.size(); ++i)
            to.partitions[i].sectorCount = sizes[i];
        if (fits)
            return;
        std::size_t grown = n;
        for (std::size_t i = 0; i < n; ++i)
            if (sizes[i] > least[i] && (grown == n || sizes[i] - least[i] > sizes[grown] - least[grown]))
                grown = i;
        if (grown == n)
            return;
        const std::int64_t a = calculatePartitionAlignment(source, destination, from.partitions[grown], true);
        const std::int64_t unit = std::max<std::int64_t>(1, roundPartitionEnd(source, destination, 1, 1, a, -1));
        sizes[grown] -= std::min(sizes[grown] - least[grown], (excess + unit - 1) / unit * unit);
        to.partitions[grown].sectorCount = sizes[grown];
    }
}

} // namespace

bool AllocateSpaceToPartitions(ClonePoint& source, ClonePoint& destination, bool throwIt, bool fullCheck)
{
    Core::TraceScope scope("AllocateSpaceToPartitions");
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    to.sectorsUsed = 0;
    assignLogicalPartitions(source);
    AdjustPartSizeTable(source, destination, fullCheck);
    to.partitions.clear();
    for (const ImagePartitionRecord& entry : from.partitions) {
        to.partitions.push_back(entry);
        ImagePartitionRecord& copy = to.partitions.back();
        copy.partitionLink.reset();
        copy.firstSector = destinationSectors(source, destination, entry.firstSector);
        copy.sectorCount = destinationSectors(source, destination, entry.sectorCount);
        copy.sectorsUsed = destinationSectors(source, destination, entry.sectorsUsed);
    }
    adjust_partition_order(source, destination);
    if (source.get(Utilities::Keys::kFlagImageRaw)) {
        if (to.totalSectors >= destinationSectors(source, destination, from.totalSectors)) {
            source.setProgressTotal(static_cast<std::uint64_t>(from.totalSectors));
            return true;
        }
        RaiseOrShowError(throwIt, 3, static_cast<int>(ERROR_DEST_DRIVE_TOO_SMALL));
        return false;
    }
    set_minimum_partition_sizes(source, destination, fullCheck);
    std::int64_t freeSectors = 0;
    if (!set_dst_start_sectors(source, destination, throwIt, freeSectors))
        return false;
    const std::vector<std::int64_t> least = destinationSizes(to);
    distributeFreeSectors(source, destination, freeSectors, fullCheck);
    giveBackOvergrowth(source, destination, least);
    if (!set_dst_start_sectors(source, destination, throwIt, freeSectors))
        return false;
    set_dst_system_ids(source, destination);
    set_warnings(source, destination);
    source.setProgressTotal(from.estimatedUsed);
    return true;
}

void adjust_partition_order(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("adjust_partition_order");
    const ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    std::vector<std::uint32_t> orders;
    for (const ImagePartitionRecord& entry : from.partitions)
        orders.push_back(entry.order);
    std::stable_sort(orders.begin(), orders.end());
    // Slot 0 stays with a kept boot partition.
    const std::uint32_t keptSlot = restoreFixupOptions().virirIzuzPresent && isOsBootDisk(to) ? 1 : 0;
    for (std::size_t j = 0; j < to.partitions.size() && j < from.partitions.size(); ++j) {
        const auto found = std::find(orders.begin(), orders.end(), from.partitions[j].order);
        if (found == orders.end())
            raiseInternalError(40018, "Cannot find source partition %d, i = %d",
                               static_cast<int>(from.partitions[j].order), static_cast<int>(j));
        to.partitions[j].order = static_cast<std::uint32_t>(found - orders.begin()) + keptSlot;
    }
}

void distributeFreeSectors(ClonePoint& source, ClonePoint& destination, std::int64_t freeSectors, bool fullCheck)
{
    Core::TraceScope scope("distributeFreeSectors");
    if (layoutFlags().keepSourceSizes || freeSectors < 0)
        return;
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::size_t n = std::min(from.partitions.size(), to.partitions.size());
    if (n == 0)
        return;
    std::vector<std::int64_t> maximum(n);
    std::vector<std::int64_t> alignment(n);
    std::vector<bool> eligible(n);
    for (std::size_t i = 0; i < n; ++i) {
        maximum[i] = MaximumPartitionSize(source, destination, i, i, fullCheck);
        alignment[i] = calculatePartitionAlignment(source, destination, from.partitions[i], true);
        eligible[i] = IsVariableSizePartition(source, destination, from, i, fullCheck);
    }
    auto unitOf = [&](std::size_t i) { return roundPartitionEnd(source, destination, 1, 1, alignment[i], -1); };
    auto sectors = [&](std::int64_t n) { return destinationSectors(source, destination, n); };
    int phase = source.get(Utilities::Keys::kForceProportionalResize) ? 1 : 0;
    std::int64_t threshold = unitOf(n - 1);
    const auto count = static_cast<std::int64_t>(n);
    while (phase < 2 && freeSectors >= threshold) {
        userInterrupt();
        std::size_t winner = n;
        std::int64_t winnerStep = 0;
        double best = 0;
        std::int64_t lastStep = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const ImagePartitionRecord& src = from.partitions[i];
            ImagePartitionRecord& dst = to.partitions[i];
            std::int64_t step = unitOf(i + 1 < n ? i + 1 : i);
            std::int64_t cap = maximum[i];
            if (phase == 0)
                cap = std::min(cap, dst.sectorsUsed - sectors(src.sectorsUsed) + sectors(src.sectorCount));
            if (freeSectors >= count * step * 4096 && dst.sectorCount + 256 * step < cap)
                step *= 256;
            if (i + 1 == n)
                lastStep = step;
            if (eligible[i] && dst.sectorCount + step > maximum[i]) {
                eligible[i] = false;
                setVolumeSizeCode(static_cast<int>(i), kSizeFixed);
            }
            // No whole unit is left (a unit larger than the disk rounds to 0).
            if (!eligible[i] || step <= 0 || step > freeSectors)
                continue;
            double key = 0;
            if (phase == 0) {
                const std::int64_t sourceRoom = sectors(src.sectorCount) - sectors(src.sectorsUsed);
                const std::int64_t destinationRoom = dst.sectorCount - dst.sectorsUsed;
                if (sourceRoom <= destinationRoom)
                    continue;
                key = static_cast<double>(destinationRoom);
            } else {
                key = src.sectorCount > 0
                          ? static_cast<double>(dst.sectorCount) / static_cast<double>(sectors(src.sectorCount))
                          : 0.0;
            }
            if (winner == n || key < best) {
                winner = i;
                best = key;
                winnerStep = step;
            }
        }
        threshold = std::max<std::int64_t>(1, lastStep);
        if (winner == n) {
            ++phase;
            continue;
        }
        to.partitions[winner].sectorCount += winnerStep;
        freeSectors -= winnerStep;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (isLvmPartitionHandled(from.partitions[i])) {
            const std::int64_t x = LvmExtentSize(from, to, i);
            to.partitions[i].sectorCount = to.partitions[i].sectorCount / x * x;
        }
    }
}

void set_warnings(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("set_warnings");
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::int64_t chsSectors = 1024ll * to.heads * to.sectorsPerTrack;
    bool beyond = false;
    for (const ImagePartitionRecord& entry : to.partitions)
        if (entry.firstSector + entry.sectorCount > chsSectors)
            beyond = true;
    layoutFlags().beyondBiosRange = beyond;
    if (!source.get(Utilities::Keys::kFlagForensic))
        return;
    for (std::size_t j = 0; j < to.partitions.size(); ++j) {
        const ImagePartitionRecord& logical = to.partitions[j];
        if (!logical.extended)
            continue;
        const std::int64_t end = logical.firstSector + logical.sectorCount;
        for (std::size_t k = 0; k < j; ++k) {
            ImagePartitionRecord& container = to.partitions[k];
            const std::int64_t containerEnd = container.firstSector + container.sectorCount;
            if (IsExtended(container.systemId) && container.firstSector < logical.firstSector &&
                containerEnd > logical.firstSector && containerEnd < end)
                container.sectorCount = end - container.firstSector;
        }
    }
}

std::int64_t GetFreeSectors(ClonePoint& source, ClonePoint& destination, int destinationSide)
{
    Core::TraceScope scope("GetFreeSectors");
    if (destinationSide != 0)
        return get_safe_total_dst_sectors(source, destination) - destination.getDriveRecord().sectorsUsed;
    const ImageDriveRecord& record = source.getDriveRecord();
    return std::max<std::int64_t>(0, record.totalSectors - record.sectorsUsed);
}

} // namespace Tovra
