#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionDrivers.h"
#include "tovra/src/core/destination/DestinationLayout/SystemIds.h"
#include "tovra/src/core/drivers/DriverTable/DriverRecognisers.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "Core/Trace.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Tovra {

namespace {

constexpr std::int64_t kMib = 2048;
constexpr std::int64_t kFat16Cap = 4194050;
constexpr std::int64_t kNtFat16Cap = 8387586;
constexpr std::int64_t kFat32Cap = 0xFFFFFFFFll;
constexpr std::int64_t kNoCap = INT64_MAX;
constexpr std::int64_t kBootPartitionMinimum = 32714;

// The product's boot partition, by the label of the source entry.
bool isBootPartition(ClonePoint& source, ClonePoint& destination, std::size_t i, bool fullCheck)
{
    ImageDriveRecord& from = source.getDriveRecord();
    return prt_is_VIRIRIZUZ(source, destination, from, 0, from.partitions[i], fullCheck);
}

std::int64_t roundDown(std::int64_t value, std::int64_t unit)
{
    return unit <= 0 ? value : value / unit * unit;
}

std::int64_t usableSpace(ClonePoint& source, ClonePoint& destination, std::size_t i, std::int64_t a)
{
    ImageDriveRecord& from = source.getDriveRecord();
    const bool firstLogical = !from.partitions.empty() && from.partitions[0].extended;
    std::int64_t space =
        roundPartitionEnd(source, destination, 1, get_safe_total_dst_sectors(source, destination), a, -1) -
        roundPartitionSize(source, destination, 1, 0, firstLogical, a);
    const ImagePartitionRecord& entry = from.partitions[i];
    if (entry.extended && i != 0)
        space -= roundPartitionSize(source, destination, 1, 0, true, a);
    if (isLvmPartitionHandled(entry))
        space = roundDown(space - 384, LvmExtentSize(from, destination.getDriveRecord(), i));
    return space;
}

} // namespace

void StorePartSize(const char* text)
{
    Core::TraceScope scope("StorePartSize");
    const char* cursor = text;
    std::uint64_t partition = 0;
    bool digits = false;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
        digits = true;
        partition = partition * 10 + static_cast<std::uint64_t>(*cursor - '0');
        if (partition > INT32_MAX)
            raiseUsageError(static_cast<int>(ERROR_INVALID_PARTITION_NB_FOR_SZE));
    }
    if (!digits || *cursor != '=' || partition == 0)
        raiseUsageError(static_cast<int>(ERROR_INVALID_PARTITION_NB_FOR_SZE));
    ++cursor;
    std::int64_t code = 0;
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(*cursor)));
    if (first == 'F') {
        code = kSizeFixed;
    } else if (first == 'V') {
        code = kSizeVariable;
    } else {
        std::int64_t value = 0;
        for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
            value = value * 10 + (*cursor - '0');
            if (value > INT64_MAX / kMib / 10)
                raiseUsageError(static_cast<int>(ERROR_SZE_ARG_TOO_LARGE));
        }
        const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(*cursor)));
        if (unit == 'P') {
            if (value > 100)
                raiseUsageError(static_cast<int>(ERROR_SZE_ARG_TOO_LARGE));
            code = -value;
        } else if (unit == 'M') {
            code = value;
        } else {
            raiseUsageError(static_cast<int>(ERROR_UNKNOWN_ARG_TYPE_FOR_SZE));
        }
    }
    storePartitionSizeCode(static_cast<int>(partition - 1), code);
}

void storePartitionSizeCode(int partition, std::int64_t code)
{
    Core::TraceScope scope("storePartitionSizeCode");
    // A size given as "V" counts as given, too.
    if (settingsStore().has(Utilities::Keys::kVolumeSize.at(partition)))
        raiseUsageError(static_cast<int>(ERROR_PARTITION_HAS_SZE_PARAMETER));
    setVolumeSizeCode(partition, code);
}

void AdjustPartSizeTable(ClonePoint& source, ClonePoint& destination, bool fullCheck)
{
    Core::TraceScope scope("AdjustPartSizeTable");
    ImageDriveRecord& record = source.getDriveRecord();
    LayoutFlags flags = layoutFlags();
    for (ImagePartitionRecord& entry : record.partitions) {
        if (driverKeepsDiskSizes(source, destination, record, entry)) {
            flags.keepSourceSizes = true;
            flags.growFirstPartition = false;
            flags.growLastPartition = false;
            break;
        }
    }
    if (!flags.keepSourceSizes && !flags.growFirstPartition && !flags.growLastPartition)
        return;
    const std::size_t count = record.partitions.size();
    for (std::size_t i = 0; i < count; ++i)
        setVolumeSizeCode(static_cast<int>(i), kSizeFixed);
    if (flags.growFirstPartition) {
        for (std::size_t i = 0; i < count; ++i) {
            if (canResizePartition(source, destination, record, i, fullCheck)) {
                setVolumeSizeCode(static_cast<int>(i), kSizeVariable);
                return;
            }
        }
        return;
    }
    if (flags.growLastPartition) {
        for (std::size_t i = count; i-- > 0;) {
            if (canResizePartition(source, destination, record, i, fullCheck)) {
                setVolumeSizeCode(static_cast<int>(i), kSizeVariable);
                return;
            }
        }
    }
}

std::int64_t MinimumPartitionSize(ClonePoint& source, ClonePoint& destination, std::size_t i, bool fullCheck)
{
    Core::TraceScope scope("MinimumPartitionSize");
    ImageDriveRecord& from = source.getDriveRecord();
    const ImagePartitionRecord& entry = from.partitions[i];
    const LayoutFlags flags = layoutFlags();
    const std::int64_t a = calculatePartitionAlignment(source, destination, entry, true);
    const std::int64_t unit = roundPartitionSize(source, destination, 1, 0, false, a);
    if (source.get(Utilities::Keys::kFlagForensic) && IsExtended(entry.systemId))
        return unit;
    // Never more than the partition (older XFS images of 4096-byte sectors
    // count their use in 512-byte ones).
    std::int64_t used = flags.overrideSpaceChecks
                            ? 0
                            : destinationSectors(source, destination, std::min(entry.sectorsUsed, entry.sectorCount));
    // The room to spare is asked only of a partition smaller than the
    // source's: one of its size holds what it held.
    if (!flags.overrideSpaceChecks && !imageAllPartitions() &&
        canResizePartition(source, destination, from, i, fullCheck) && !ntfsCopiesExact(source, from, i, fullCheck))
        used = std::min(used * 10 / 9, std::max(used, destinationSectors(source, destination, entry.sectorCount)));
    // The NTFS load moves a run of data whole: the partition keeps the room
    // its driver needs for every run (and the backup boot sector).
    if (!flags.overrideSpaceChecks && (entry.gflags & CF_NTFS) != 0 && !imageAllPartitions()) {
        const std::int64_t need = destinationSectors(source, destination, ntfsContiguousRunNeed(source, from, i));
        if (need > 0)
            used = std::max(used, std::min(need + 1, destinationSectors(source, destination, entry.sectorCount)));
    }
    // Used data beyond the destination keeps its size, so that placement
    // refuses the disk instead of giving the partition one unit.
    std::int64_t m = std::max(used, unit);
    if (isLvmPartitionHandled(entry)) {
        const std::int64_t x = LvmExtentSize(from, destination.getDriveRecord(), i);
        m = (m + 383 + x) / x * x;
    }
    return m;
}

std::int64_t MaximumPartitionSize(ClonePoint& source, ClonePoint& destination, std::size_t i, std::size_t j,
                                  bool fullCheck)
{
    Core::TraceScope scope("MaximumPartitionSize");
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    const ImagePartitionRecord& entry = from.partitions[i];
    const ImagePartitionRecord& target = to.partitions[j];
    const std::int64_t total = get_safe_total_dst_sectors(source, destination);
    const std::int64_t a = calculatePartitionAlignment(source, destination, entry, true);
    const bool lvm = isLvmPartitionHandled(entry);
    const std::int64_t x = lvm ? LvmExtentSize(from, to, i) : 0;
    std::int64_t freeSectors = roundPartitionEnd(source, destination, 1, total, a, -1) - to.sectorsUsed;
    if (lvm)
        freeSectors = roundDown(freeSectors, x);
    const EngineRunFlags& fat = engineRunFlags();
    std::int64_t cap = kNoCap;
    if (isBootPartition(source, destination, i, fullCheck)) {
        // About its source size, whatever its filesystem.
        const std::int64_t e = target.firstSector - 1 + std::max(entry.sectorCount, kBootPartitionMinimum);
        std::int64_t m = roundPartitionEnd(source, destination, 1, e, a, -1);
        if (m > e)
            m -= roundPartitionEnd(source, destination, 1, 1, a, -1);
        cap = roundPartitionEnd(source, destination, 1, m, a, -1) - target.firstSector;
    } else if (entry.gflags & CF_NTFS) {
        return target.sectorCount + freeSectors;
    } else if (IsFatButNotFat32(entry) && !fat.fat32Conversion) {
        cap = ((entry.gflags & CF_NT_FAT16) || fat.fat64kClusters) && !fat.fatLimit ? kNtFat16Cap : kFat16Cap;
    } else if (IsFat32Partition(entry) || IsFatButNotFat32(entry)) {
        cap = kFat32Cap;
    }
    std::int64_t result = std::min(target.sectorCount + freeSectors, cap);
    if (lvm)
        result = roundDown(result, x);
    return result;
}

std::int64_t GetDstSects(ClonePoint& source, ClonePoint& destination, std::size_t i, std::int64_t defaultSize,
                         bool fullCheck)
{
    Core::TraceScope scope("GetDstSects");
    ImageDriveRecord& from = source.getDriveRecord();
    const ImagePartitionRecord& entry = from.partitions[i];
    const LayoutFlags flags = layoutFlags();
    if (keepsSourceSize(source, destination, from, i, fullCheck))
        return defaultSize;
    const std::int64_t code = getVolumeSizeCode(static_cast<int>(i));
    if (code == kSizeFixed)
        return defaultSize;
    if (code == kSizeVariable)
        return MinimumPartitionSize(source, destination, i, fullCheck);
    const std::int64_t a = calculatePartitionAlignment(source, destination, entry, true);
    const std::int64_t space = usableSpace(source, destination, i, a);
    const bool percent = code < 0;
    const std::int64_t size =
        percent ? static_cast<std::int64_t>(std::floor(static_cast<double>(-code) / 100.0 * static_cast<double>(space)))
                : code * kMib;
    if (!flags.overrideSpaceChecks) {
        const int number = static_cast<int>(i + 1);
        const std::int64_t used = destinationSectors(source, destination, entry.sectorsUsed);
        if (size < used) {
            if (percent)
                raiseUsageError(static_cast<int>(ERROR_PARTITION_SET_TOO_SMALL_MIN_SIZE), number,
                                static_cast<int>(std::ceil(static_cast<double>(used) * 100.0 /
                                                           static_cast<double>(space))));
            raiseUsageError(static_cast<int>(ERROR_PARTITION_SET_TOO_SMALL_MIN_SIZE_MB), number,
                            static_cast<long>(std::ceil(static_cast<double>(used) / kMib)));
        }
        const std::int64_t maximum = MaximumPartitionSize(source, destination, i, i, fullCheck);
        if (size > maximum) {
            if (percent)
                raiseUsageError(static_cast<int>(ERROR_PARTITION_SER_TOO_BIG_MAX_SIZE), number,
                                static_cast<int>(std::floor(static_cast<double>(maximum) * 100.0 /
                                                            static_cast<double>(space))));
            raiseUsageError(static_cast<int>(ERROR_PARTITION_SET_TOO_BIG_MAX_SIZE_MB), number,
                            static_cast<long>(std::floor(static_cast<double>(maximum) / kMib)));
        }
    }
    return size;
}

void set_minimum_partition_sizes(ClonePoint& source, ClonePoint& destination, bool fullCheck)
{
    Core::TraceScope scope("set_minimum_partition_sizes");
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::size_t count = std::min(from.partitions.size(), to.partitions.size());
    for (std::size_t i = 0; i < count; ++i)
        to.partitions[i].sectorCount = GetDstSects(
            source, destination, i, destinationSectors(source, destination, from.partitions[i].sectorCount), fullCheck);
}

void SetPartitionSize(ClonePoint& source, ClonePoint& destination, std::size_t i, std::size_t j,
                      std::int64_t requested, bool shift, bool throwIt, bool fullCheck)
{
    Core::TraceScope scope("SetPartitionSize");
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    const ImagePartitionRecord& entry = from.partitions[i];
    ImagePartitionRecord& target = to.partitions[j];
    if (imageAllPartitions() || layoutFlags().keepSourceSizes || (entry.gflags & CF_SECTOR_COPY))
        return;
    const std::int64_t hi = MaximumPartitionSize(source, destination, i, j, fullCheck);
    const std::int64_t lo = (entry.gflags & CF_NTFS) && isBootPartition(source, destination, i, fullCheck)
                                ? hi
                                : MinimumPartitionSize(source, destination, i, fullCheck);
    const bool inside = requested <= hi && requested >= lo;
    const std::int64_t k = requested > hi ? hi : requested < lo ? lo : requested;
    std::int64_t size = 0;
    if (isLvmPartitionHandled(entry)) {
        size = inside ? roundDown(k, LvmExtentSize(from, to, i)) : k;
    } else {
        const std::int64_t t = calculatePartitionAlignment(source, destination, entry, true);
        const std::int64_t total = get_safe_total_dst_sectors(source, destination);
        std::int64_t end = roundPartitionEnd(source, destination, 1, target.firstSector + k, t, -1);
        if (end > total)
            end = roundPartitionEnd(source, destination, 1, total, t, -1);
        size = end - target.firstSector;
    }
    const std::int64_t old = target.sectorCount;
    to.sectorsUsed += size - old;
    target.sectorCount = size;
    if (shift)
        ShiftPartitions(source, destination, j, size - old, throwIt);
    else
        CalcDestSystemId(source, destination, target, entry);
}

} // namespace Tovra
