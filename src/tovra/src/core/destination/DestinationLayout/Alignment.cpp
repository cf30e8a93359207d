/*
 * Works out where the partitions of a copy start and end on the destination disk.
 * placeDestinationPartitions first lays them out one after another, rounding starts and ends to an
 * alignment in sectors or to cylinders, and can fall back to the source's own places on a disk of
 * equal size. The upper limit comes from get_safe_total_sectors, which holds back room for GPT
 * structures and for system partitions still to be created. Positions of the layout count in
 * destination sectors, so source values pass through destinationSectors first. A side argument of
 * 0 means the source, another value the destination.
 */
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/SystemIds.h"
#include "Utilities/Settings/SettingKeys.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionDrivers.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/destination/DestinationLayout/VirtualBootPartition.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDisk.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"

#include "Core/Trace.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Utilities/Properties/PropertyId.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace Tovra {

namespace {

constexpr std::int64_t kMaxMbrSectors = 0xFFFFFFFFll;
const std::uint32_t PID_PV_START_SECTOR = Utilities::computePropertyId("PID_PV_START_SECTOR");

ImageDriveRecord& recordOf(ClonePoint& source, ClonePoint& destination, int side)
{
    return side != 0 ? destination.getDriveRecord() : source.getDriveRecord();
}

bool forensic(ClonePoint& source)
{
    return source.get(Utilities::Keys::kFlagForensic);
}

bool ignoreSafeSize(ClonePoint& source)
{
    return source.get(Utilities::Keys::kFlagIgnoreSafeSize);
}

// The text as strtoll reads it (hexadecimal too); unset or empty, the default.
std::int64_t settingInt64(ClonePoint& source, const Utilities::SettingKey<std::int64_t>& key)
{
    try {
        const std::string text = source.getString(key.name());
        if (text.empty())
            return key.defaultValue();
        // Base 0 lets the text choose its radix: "0x10" gives 16 and "010" gives 8. Text that
        // holds no number gives 0, not the default.
        return std::strtoll(text.c_str(), nullptr, 0);
    } catch (const std::exception&) {
        return key.defaultValue();
    }
}

std::int64_t cylinderSize(const ImageDriveRecord& record)
{
    std::uint16_t perCylinder = 0;
    std::uint16_t perTrack = 0;
    GetSectorsPerCylTrack(record, perCylinder, perTrack);
    return perCylinder;
}

std::int64_t trackSize(const ImageDriveRecord& record)
{
    std::uint16_t perCylinder = 0;
    std::uint16_t perTrack = 0;
    GetSectorsPerCylTrack(record, perCylinder, perTrack);
    return perTrack;
}

// The sector count the disk's access path reports; the record's own when the
// disk table has no geometry for it.
std::int64_t rawSectorCount(const ImageDriveRecord& record)
{
    if (TovraDisk* disk = getTovraDiskEntry(record.drive)) {
        const DriveGeometryRecord& geometry = disk->geometry();
        if (geometry.isValid() && geometry.rawTotalSectors() != 0)
            return static_cast<std::int64_t>(geometry.rawTotalSectors());
    }
    return record.totalSectors;
}

// A unit of 0 or less leaves the value alone. With unit 2048, 5000 becomes 6144 and 4096 stays.
std::int64_t roundUp(std::int64_t value, std::int64_t unit)
{
    if (unit <= 0)
        return value;
    const std::int64_t down = value / unit * unit;
    return down < value ? down + unit : down;
}

std::int64_t roundDown(std::int64_t value, std::int64_t unit)
{
    return unit <= 0 ? value : value / unit * unit;
}

void setPvStart(ImagePartitionRecord& entry, std::int64_t start)
{
    entry.extraProperties.set(Utilities::Property(PID_PV_START_SECTOR, static_cast<std::uint64_t>(start)));
}

} // namespace

// Converts a sector count between two sector sizes, the larger of which must be a multiple of the
// smaller. From 4096 to 512 bytes, 100 sectors become 800; from 512 to 4096 they become (100 + 7)
// / 8 = 13, rounded up so that no data is cut off. Zero and negative values pass unchanged.
std::int64_t destinationSectors(ClonePoint& source, ClonePoint& destination, std::int64_t sectors)
{
    const std::int64_t to = bytesPerSectorOf(destination.getDriveRecord());
    const std::int64_t from = diskSectorSizeOf(source.getDriveRecord(), to);
    if (from == to || sectors <= 0)
        return sectors;
    return from > to ? sectors * (from / to) : (sectors + to / from - 1) / (to / from);
}

LayoutFlags layoutFlags()
{
    static bool beyondBiosRange = false;
    EngineRunFlags& run = engineRunFlags();
    return {run.sizeModeFixed, run.sizeModeLast, run.sizeModeExpand, layoutOptions().overrideChecks, beyondBiosRange};
}

std::uint32_t getDiskFormat(ClonePoint& source, ClonePoint& destination, int side)
{
    Core::TraceScope scope("getDiskFormat");
    return side != 0 ? getTargetDiskFormat(source, destination) : source.getDriveRecord().diskFormat;
}

bool isTargetGpt(ClonePoint& source, ClonePoint& destination, int side)
{
    return getDiskFormat(source, destination, side) == kFormatGptDisk;
}

// Looks at the last entry of the list, whether or not it lies furthest along the disk. Because of
// the + 1, 2047 free sectors behind it are enough. An empty table has no gap.
bool hasTailGapOnSource(const ImageDriveRecord& source)
{
    Core::TraceScope scope("hasTailGapOnSource");
    if (source.partitions.empty())
        return false;
    const ImagePartitionRecord& last = source.partitions.back();
    return source.totalSectors - (last.firstSector + last.sectorCount) + 1 >= 2048;
}

// Ignoring the safe size also switches this partition off, which matches get_safe_total_sectors:
// it returns early then and reserves nothing.
bool shouldCreateEfiSystemPartition(ClonePoint& source, ClonePoint& destination, int side)
{
    return isTargetGpt(source, destination, side) && source.get(Utilities::Keys::kCreateEFISystem) == 1 &&
           !ignoreSafeSize(source);
}

bool shouldCreateMsReservedPartition(ClonePoint& source, ClonePoint& destination, int side)
{
    return isTargetGpt(source, destination, side) && source.get(Utilities::Keys::kCreateMSReserved) == 1 &&
           !ignoreSafeSize(source);
}

bool shouldCreateBiosBootPartition(ClonePoint& source, ClonePoint& destination, int side)
{
    return isTargetGpt(source, destination, side) && source.get(Utilities::Keys::kCreateBiosBootSystem) == 1;
}

// Gives the number of sectors the layout may fill. On a GPT target 33 sectors stay free at the end
// for the backup header and entries, and at most one of the three system partition sizes is taken
// off. A GPT disk of 1000000 sectors of 512 bytes, with no tail gap and only the MS reserved
// partition asked for, gives 1000000 - 33 - 262144 = 737823, unless the raw count is smaller.
std::int64_t get_safe_total_sectors(ClonePoint& source, ClonePoint& destination, int side)
{
    Core::TraceScope scope("get_safe_total_sectors");
    const ImageDriveRecord& record = recordOf(source, destination, side);
    const bool mbr = getDiskFormat(source, destination, side) == kFormatBiosDisk;
    auto cap = [mbr](std::int64_t value) { return mbr ? std::min(value, kMaxMbrSectors) : value; };
    if (ignoreSafeSize(source))
        return cap(record.totalSectors);
    const std::int64_t raw = cap(rawSectorCount(record));
    std::int64_t total = record.totalSectors;
    if (hasTailGapOnSource(source.getDriveRecord()))
        total -= 2048;
    if (isTargetGpt(source, destination, side))
        total -= 33;
    const std::int64_t b = bytesPerSectorOf(destination.getDriveRecord());
    if (shouldCreateEfiSystemPartition(source, destination, side))
        total -= 239075328 / b;
    else if (shouldCreateMsReservedPartition(source, destination, side))
        total -= 134217728 / b;
    else if (shouldCreateBiosBootPartition(source, destination, side))
        total -= 2097152 / b;
    // total itself is not limited for MBR; the capped raw count does that here, and it also covers
    // a disk that reports fewer sectors than its record.
    return std::min(raw, total);
}

std::int64_t get_safe_total_dst_sectors(ClonePoint& source, ClonePoint& destination)
{
    return get_safe_total_sectors(source, destination, 1);
}

// Chooses the alignment in destination sectors, or kCylinderAlignment as the mark for cylinders. A
// forensic copy is settled first; then comes an alignment the extent already has, then a default
// by table format, and last the target setting, which replaces the choice made before it. first
// and count must be in destination sectors; callers that have no count pass -1 with search off.
std::int64_t calculateExtentAlignment(ClonePoint& source, ClonePoint& destination, std::int64_t first,
                                      std::int64_t count, bool search)
{
    Core::TraceScope scope("calculateExtentAlignment");
    // Forensic copies keep every sector where it was.
    if (forensic(source))
        return 1;
    const ImageDriveRecord& target = destination.getDriveRecord();
    const std::int64_t b = bytesPerSectorOf(target);
    // One MiB in sectors: 2048 for 512-byte sectors, 256 for 4096-byte ones.
    const std::int64_t unit = 1048576 / b;
    std::int64_t alignment = 0;
    if (search && source.get(Utilities::Keys::kCalculateAlignment)) {
        const std::int64_t cylinder = cylinderSize(target);
        auto offCylinder = [cylinder](std::int64_t x) { return cylinder == 0 || x % cylinder != 0; };
        const std::int64_t end = first + count;
        // Takes the largest step that divides both start and end while neither lies on a cylinder
        // boundary. With 512-byte sectors and 16065 per cylinder, start 2056 and count 4096 give
        // the end 6152; 16 does not divide 2056, so 8 is chosen. Steps of 4 and less are not
        // tried.
        for (std::int64_t g = unit; g > 4; g /= 2) {
            if (first % g == 0 && offCylinder(first) && end % g == 0 && offCylinder(end)) {
                alignment = g;
                break;
            }
        }
    }
    if (alignment == 0) {
        const std::uint32_t format = getTargetDiskFormat(source, destination);
        alignment = (first % unit != 0 && (format == kFormatBiosDisk || format == kFormatDynamicDiskData))
                        ? kCylinderAlignment
                        : unit;
        // A partition smaller than a cylinder (of a floppy-sized disk, say)
        // keeps the finer alignment its own start and end share, down to one
        // sector: a whole cylinder each would not fit where the source did.
        const std::int64_t cylinder = cylinderSize(target);
        if (alignment == kCylinderAlignment && search && count > 0 && count < cylinder) {
            // A start of 2 and a count of 20 fail at 4, since 2 % 4 is not 0, and settle at 2, as
            // 2 and 22 are both even.
            alignment = 4;
            while (alignment > 1 && (first % alignment != 0 || (first + count) % alignment != 0))
                alignment /= 2;
        }
    }
    // The setting is in KiB and is rounded up to whole sectors: 64 gives 128 sectors of 512 bytes,
    // and 1 gives one sector of 4096. A value of 0 leaves the choice made above.
    const std::int64_t wanted = settingInt64(source, Utilities::Keys::kTargetAlignment);
    if (wanted == -1)
        return kCylinderAlignment;
    if (wanted > 0)
        return (wanted * 1024 + b - 1) / b;
    return alignment;
}

std::int64_t calculatePartitionAlignment(ClonePoint& source, ClonePoint& destination, const ImagePartitionRecord& entry,
                                         bool search)
{
    Core::TraceScope scope("calculatePartitionAlignment");
    if (!isLvmPartitionHandled(entry)) {
        // An entry of the source table counts in the source's sectors.
        const std::vector<ImagePartitionRecord>& from = source.getDriveRecord().partitions;
        // The record's address tells which table it belongs to. Pass the table's own record: a
        // copy of a source entry would be taken as already counting in destination sectors.
        const bool onSource = !from.empty() && &entry >= from.data() && &entry < from.data() + from.size();
        if (onSource)
            return calculateExtentAlignment(source, destination,
                                            destinationSectors(source, destination, entry.firstSector),
                                            destinationSectors(source, destination, entry.sectorCount), search);
        return calculateExtentAlignment(source, destination, entry.firstSector, entry.sectorCount, search);
    }
    // The start stored by setPvStart is already a destination sector, so it is not converted.
    // Until the volume group has been placed there may be none, and 2048 is used.
    if (entry.extraProperties.contains(PID_PV_START_SECTOR))
        return calculateExtentAlignment(
            source, destination, static_cast<std::int64_t>(entry.extraProperties[PID_PV_START_SECTOR].getUInt64()), -1,
            false);
    return 2048;
}

// Rounds a size, and for the placement also a position, up to the alignment; 0 gives the smallest
// step. With 2048, 0 becomes 2048 and 5000 becomes 6144, but with a sector alignment no result
// passes the last aligned sector below the safe total. When source sizes are kept, a positive
// value is not rounded.
std::int64_t roundPartitionSize(ClonePoint& source, ClonePoint& destination, int side, std::int64_t sectors,
                                bool wholeCylinders, std::int64_t alignment)
{
    Core::TraceScope scope("roundPartitionSize");
    const bool keep = layoutFlags().keepSourceSizes && sectors > 0;
    if (alignment != kCylinderAlignment) {
        std::int64_t r = sectors;
        if (!keep) {
            r = roundDown(std::max(sectors, alignment), alignment);
            if (r < sectors)
                r += alignment;
        }
        return std::min(r, roundDown(get_safe_total_sectors(source, destination, side) - 1, alignment));
    }
    const ImageDriveRecord& record = recordOf(source, destination, side);
    const std::int64_t cylinder = std::max<std::int64_t>(1, cylinderSize(record));
    const std::int64_t track = trackSize(record);
    // With 16065 sectors per cylinder and 63 per track, 0 gives 63, or 16065 when wholeCylinders
    // is set. 16100 gives 16128, one track past the cylinder boundary, and 20000 goes up to 32130.
    // An exact 16065 stays, because the final min holds the extra track back to up.
    const std::int64_t g = roundDown(sectors, cylinder);
    const std::int64_t up = (g < sectors || g < cylinder) ? g + cylinder : g;
    std::int64_t r = up;
    if (!wholeCylinders && g + track >= sectors)
        r = g + track;
    if (keep)
        r = sectors;
    return std::min(r, up);
}

std::int64_t forensicExtendedAreaSectors(ClonePoint& source, ClonePoint& destination, const ImagePartitionRecord& entry)
{
    Core::TraceScope scope("forensicExtendedAreaSectors");
    const std::int64_t alignment = calculatePartitionAlignment(source, destination, entry, false);
    return roundPartitionSize(source, destination, 0, 0, false, alignment);
}

// Moves an end position up to the next unit, but as a rule not past the last whole unit of the
// disk. The result can therefore lie below position: with a cylinder of 16065 and a total of
// 20000, position 17000 gives 16065. A limit of -1 means that none applies.
std::int64_t roundPartitionEnd(ClonePoint& source, ClonePoint& destination, int side, std::int64_t position,
                               std::int64_t alignment, std::int64_t limit)
{
    Core::TraceScope scope("roundPartitionEnd");
    const std::int64_t unit = alignment == kCylinderAlignment
                                  ? std::max<std::int64_t>(1, cylinderSize(recordOf(source, destination, side)))
                                  : std::max<std::int64_t>(1, alignment);
    const std::int64_t total = get_safe_total_sectors(source, destination, side);
    // A disk smaller than one unit (than a cylinder, say) ends where the disk does.
    if (total < unit && position <= total)
        return total;
    const std::int64_t up = roundUp(position, unit);
    if (unit == 2048) {
        // Close to the end of the disk the rounded value may pass total: position 9000 of 10000
        // gives 10240. The placement compares its cursor with the safe total afterwards and
        // refuses such a layout.
        if (total - position < 2048)
            return up;
        // The placement passes a volume group's extent size as limit, so a remainder too small for
        // one more extent goes to the group.
        if (layoutFlags().keepSourceSizes && limit != -1 && total - position < limit)
            return total;
    }
    return std::min(up, roundDown(total, unit));
}

namespace {

// The layout's own placement: each partition aligned after the one before.
int placeAlignedPartitions(ClonePoint& source, ClonePoint& destination, std::int64_t& freeSectors);

// The extents lie between lowest and limit, none over another.
bool extentsFit(std::vector<std::pair<std::int64_t, std::int64_t>> extents, std::int64_t lowest, std::int64_t limit)
{
    // Once sorted by start, each extent needs comparing only with the end of the one before it.
    // Touching extents pass: 2048 sectors from 2048 may be followed by a start at 4096.
    std::sort(extents.begin(), extents.end());
    std::int64_t end = lowest;
    for (const auto& [first, count] : extents) {
        if (count <= 0 || first < end || first + count > limit)
            return false;
        end = first + count;
    }
    return true;
}

// The first sector and the end a partition of the destination may take.
std::pair<std::int64_t, std::int64_t> usableRange(ClonePoint& source, ClonePoint& destination)
{
    // The second value is the first sector no longer usable. On an MBR disk sector 0 holds the
    // table itself, hence the start at 1.
    const ImageDriveRecord& to = destination.getDriveRecord();
    if (isTargetGpt(source, destination, 1))
        return {firstGptUsableSector(to), to.totalSectors - 33};
    return {1, std::min(to.totalSectors, kMaxMbrSectors)};
}

bool placedWithin(ClonePoint& source, ClonePoint& destination)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> extents;
    for (const ImagePartitionRecord& entry : destination.getDriveRecord().partitions) {
        // Logical partitions lie inside the extended one and would read as overlaps, so a table
        // that has one is accepted without this test.
        if (entry.extended || IsExtended(entry.systemId))
            return true;
        extents.emplace_back(entry.firstSector, entry.sectorCount);
    }
    const auto [lowest, limit] = usableRange(source, destination);
    return extentsFit(extents, lowest, std::min(limit, get_safe_total_dst_sectors(source, destination)));
}

// A disk as large as the source, of its sectors and its table's kind, whose
// partitions the layout could not place: they keep the source's places and
// sizes where these lie in the disk's usable sectors (a table that takes
// every one of them, no room left to align).
bool keepSourcePlaces(ClonePoint& source, ClonePoint& destination, std::int64_t& freeSectors)
{
    const ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    // A difference in size, table kind, sector size or number of entries, or a system partition
    // still to be added, means that the source's positions cannot be taken over.
    if (from.totalSectors != to.totalSectors || from.partitions.size() != to.partitions.size() ||
        diskSectorSizeOf(from, bytesPerSectorOf(to)) != bytesPerSectorOf(to) ||
        getDiskFormat(source, destination, 1) != from.diskFormat || forensic(source) ||
        restoreFixupOptions().virirIzuzPresent || shouldCreateEfiSystemPartition(source, destination, 1) ||
        shouldCreateMsReservedPartition(source, destination, 1) || shouldCreateBiosBootPartition(source, destination, 1))
        return false;
    std::vector<std::pair<std::int64_t, std::int64_t>> extents;
    for (std::size_t i = 0; i < from.partitions.size(); ++i) {
        const ImagePartitionRecord& entry = from.partitions[i];
        if (to.partitions[i].extended || IsExtended(entry.systemId) || isLvmPartitionHandled(entry))
            return false;
        extents.emplace_back(entry.firstSector, entry.sectorCount);
    }
    // Checked against the usable end of the disk, not the safe total, and before anything is
    // written, so a refusal leaves the destination as the first placement left it.
    const auto [lowest, limit] = usableRange(source, destination);
    if (!extentsFit(extents, lowest, limit))
        return false;
    std::int64_t end = lowest;
    to.sectorsUsed = 0;
    for (std::size_t i = 0; i < from.partitions.size(); ++i) {
        to.partitions[i].firstSector = from.partitions[i].firstSector;
        to.partitions[i].sectorCount = from.partitions[i].sectorCount;
        to.sectorsUsed += from.partitions[i].sectorCount;
        end = std::max(end, from.partitions[i].firstSector + from.partitions[i].sectorCount);
    }
    freeSectors = limit - end;
    return true;
}

} // namespace

int placeDestinationPartitions(ClonePoint& source, ClonePoint& destination, std::int64_t& freeSectors)
{
    // The fallback is also tried when the first placement reports success but its extents overlap
    // or leave the usable range. If it does not apply, the first answer is returned unchanged.
    const int refused = placeAlignedPartitions(source, destination, freeSectors);
    if ((refused != 0 || !placedWithin(source, destination)) && keepSourcePlaces(source, destination, freeSectors))
        return 0;
    return refused;
}

namespace {

int placeAlignedPartitions(ClonePoint& source, ClonePoint& destination, std::int64_t& freeSectors)
{
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    const bool isForensic = forensic(source);
    const bool keep = layoutFlags().keepSourceSizes;
    to.sectorsUsed = 0;
    // p is the cursor from which the next partition is placed. It starts one alignment step into
    // the disk, at 2048 for example; with cylinder alignment it starts behind the first track, or
    // behind the first cylinder when the first partition is extended.
    std::int64_t p = 0;
    if (!to.partitions.empty() && !from.partitions.empty()) {
        const std::int64_t a0 = calculatePartitionAlignment(source, destination, from.partitions[0], true);
        p = roundPartitionSize(source, destination, 1, 0, to.partitions[0].extended, a0);
        // On GPT nothing starts before the first usable sector (after the header and entries).
        if (isTargetGpt(source, destination, 1))
            p = roundPartitionSize(source, destination, 1, std::max(p, firstGptUsableSector(to)), false, a0);
    }
    // A kept boot partition stays in front of the restored ones.
    if (restoreFixupOptions().virirIzuzPresent && isOsBootDisk(to) && !virtualPartitionRecord().found) {
        MbrSlot slot;
        get_VIRIRIZUZ_pe(slot);
        Disk::VolumeContainerManager* containers = volumeContainerService();
        const Disk::VolumeContainerPtr container = containers ? containers->findPrimaryContainer(to.drive) : nullptr;
        // The restored partitions go behind this one, so it must be found on the disk at its
        // recorded start before p is moved past it.
        if (!container || !container->findVolumeOnDisk(to.drive, slot.startLba))
            raiseSystemError(static_cast<int>(ERROR_TOVRA_BOOT_PARTITION_NOT_FIRST_ON_DISK));
        to.sectorsUsed += slot.sectorCount;
        p = static_cast<std::int64_t>(slot.startLba) + slot.sectorCount;
    }

    struct Group {
        bool open = false;
        bool extended = false;
        std::string name;
        std::int64_t pvStart = 0;
        std::int64_t extent = kDefaultLvmExtentSize;
    } group;
    // Aligns the end of an open volume group and counts the padding as used. It has to run before
    // a partition outside the group is placed, as p otherwise stands at the unaligned end of the
    // last volume.
    auto closeGroup = [&](std::int64_t limit) {
        if (!group.open)
            return;
        const std::int64_t a = calculateExtentAlignment(source, destination, group.pvStart, -1, false);
        const std::int64_t end = roundPartitionEnd(source, destination, 1, p, a, limit);
        to.sectorsUsed += end - p;
        p = end;
        group.open = false;
    };

    const std::int64_t safeTotal = get_safe_total_dst_sectors(source, destination);
    const std::size_t count = std::min(from.partitions.size(), to.partitions.size());
    for (std::size_t i = 0; i < count; ++i) {
        ImagePartitionRecord& src = from.partitions[i];
        ImagePartitionRecord& dst = to.partitions[i];
        const bool lvm = isLvmPartitionHandled(src);
        std::int64_t a = 0;
        bool joined = false;
        if (lvm) {
            const std::string name = LvmVgName(src);
            if (group.open && group.extended == dst.extended && group.name == name) {
                dst.firstSector = p;
                joined = true;
            } else {
                closeGroup(-1);
                a = calculatePartitionAlignment(source, destination, src, true);
                if (dst.extended && !isForensic)
                    p += roundPartitionSize(source, destination, 1, 0, false, a);
                group.pvStart = roundPartitionSize(source, destination, 1, p, false, a);
                // The first volume starts 384 sectors behind the start of the group; these sectors
                // count as used once per group.
                p = group.pvStart + 384;
                dst.firstSector = p;
                to.sectorsUsed += 384;
                group.open = true;
                group.extended = dst.extended;
                group.name = name;
                group.extent = LvmExtentSize(from, to, i);
            }
            setPvStart(src, group.pvStart);
            setPvStart(dst, group.pvStart);
        } else {
            closeGroup(-1);
            a = calculatePartitionAlignment(source, destination, src, true);
            // A logical partition needs room in front of it for its own table: one alignment step,
            // or one track with cylinder alignment.
            if (dst.extended && !isForensic)
                p += roundPartitionSize(source, destination, 1, 0, false, a);
            dst.firstSector = roundPartitionSize(source, destination, 1, p, false, a);
            // A first partition of a fixed size inside the first track (at
            // sector 1, say) keeps its start.
            const std::int64_t start = destinationSectors(source, destination, src.firstSector);
            if (i == 0 && to.sectorsUsed == 0 && a == kCylinderAlignment && !dst.extended && start > 0 &&
                start < dst.firstSector && keepsSourceSize(source, destination, from, i, false))
                dst.firstSector = start;
        }
        (void)joined;
        if (isForensic && from.sectorsPerTrack == to.sectorsPerTrack && from.heads == to.heads) {
            p += dst.sectorCount;
        } else if (lvm) {
            // Volumes are cut to whole extents: 20000 sectors with an extent of 8192 become 16384.
            const std::int64_t n = roundDown(dst.sectorCount + p - dst.firstSector, group.extent);
            dst.sectorCount = n;
            p += n;
        } else {
            const std::int64_t need = dst.firstSector + dst.sectorCount;
            p = roundPartitionEnd(source, destination, 1, p + dst.sectorCount, a, -1);
            // A partition whose size the copy cannot change keeps all of it:
            // its end may stay unaligned, or lie beyond the disk, which then
            // refuses it.
            if ((p < need || p > safeTotal) && keepsSourceSize(source, destination, from, i, false)) {
                p = roundPartitionEnd(source, destination, 1, need, a, -1);
                if (p > safeTotal)
                    p = std::max(need, safeTotal);
                p = std::max(p, need);
            }
            // The partition takes up the rounding: with alignment 2048, a start of 2048 and 100000
            // sectors move the end to 102400, which makes it 100352 sectors.
            if (!keep)
                dst.sectorCount = p - dst.firstSector;
        }
        to.sectorsUsed += dst.sectorCount;
        // The cursor goes back inside the extended partition, so that its logical partitions are
        // placed within it and not behind it.
        if (isForensic && IsExtended(dst.systemId))
            p = roundPartitionSize(source, destination, 1, 0, false, a) + dst.firstSector;
    }
    closeGroup(group.extent);
    // The running sum counts both an extended partition and the logical ones inside it, so the
    // final cursor is used instead.
    if (isForensic)
        to.sectorsUsed = p;

    // Set even when the layout is refused; a negative value then tells how many sectors are
    // missing.
    freeSectors = safeTotal - p;
    if (freeSectors < 0)
        return static_cast<int>(ERROR_DEST_DRIVE_TOO_SMALL);
    if (!to.partitions.empty()) {
        const ImagePartitionRecord& last = to.partitions.back();
        if (last.firstSector + last.sectorCount > safeTotal)
            return static_cast<int>(ignoreSafeSize(source) ? ERROR_DEST_DRIVE_TOO_SMALL
                                                           : ERROR_DEST_DRIVE_TOO_SMALL_USE_IGNORE_SAFE_SIZE);
    }
    return 0;
}

} // namespace

bool set_dst_start_sectors(ClonePoint& source, ClonePoint& destination, bool throwIt, std::int64_t& freeSectors)
{
    Core::TraceScope scope("set_dst_start_sectors");
    const int refused = placeDestinationPartitions(source, destination, freeSectors);
    if (refused != 0) {
        RaiseOrShowError(throwIt, 3, refused);
        return false;
    }
    return true;
}

// Lays the whole table out again, so partitions before index may move too; index only limits which
// system ids are worked out anew.
bool ShiftPartitions(ClonePoint& source, ClonePoint& destination, std::size_t index, std::int64_t delta, bool throwIt)
{
    Core::TraceScope scope("ShiftPartitions");
    (void)delta;
    std::int64_t freeSectors = 0;
    if (!set_dst_start_sectors(source, destination, throwIt, freeSectors))
        return false;
    LayoutFlags flags = layoutFlags();
    flags.beyondBiosRange = false;
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::int64_t chsSectors = 1024ll * to.heads * to.sectorsPerTrack;
    for (std::size_t i = index; i < to.partitions.size(); ++i) {
        ImagePartitionRecord& entry = to.partitions[i];
        // Entries beyond the source's list have no counterpart to derive a system id from and keep
        // the one they have.
        if (i < from.partitions.size())
            CalcDestSystemId(source, destination, entry, from.partitions[i]);
        if (entry.firstSector + entry.sectorCount > chsSectors)
            flags.beyondBiosRange = true;
    }
    return true;
}

} // namespace Tovra
