#include "tovra/src/core/drivers/Fat/FatGeometry.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

bool usableSectorSize(std::uint16_t size)
{
    return size == 512 || size == 1024 || size == 4096;
}

bool plausibleFat(const BPBX& b)
{
    const unsigned spc = b.sectorsPerCluster;
    return spc != 0 && (spc & (spc - 1)) == 0 && b.reservedSectors != 0 && b.numberOfFats != 0 &&
           b.sectorsPerFat != 0;
}

struct KindRow {
    const char* text;
    std::uint32_t rootEntries;
    std::uint32_t rootSectors;
    std::uint32_t reservedBase;
    std::uint64_t largestClusters;
    std::uint32_t largestFat;
    std::uint32_t bits;
};

const KindRow& kindRow(FatKind kind)
{
    static const KindRow k12{"FAT12   ", kFatRootAreaEntries, 32, 1, 4078, 12, 12};
    static const KindRow k16{"FAT16   ", kFatRootAreaEntries, 32, 1, 65518, 256, 16};
    static const KindRow k32{"FAT32   ", 0, 0, 32, 0x0FFFFFEE, 2097152, 32};
    return kind == FatKind::Fat12 ? k12 : kind == FatKind::Fat16 ? k16 : k32;
}

std::uint32_t sectorsPerClusterFor(FatKind kind, std::uint64_t n, bool large64k)
{
    switch (kind) {
    case FatKind::Fat12:
        return 8;
    case FatKind::Fat16:
        if (n <= 32680)
            return 2;
        if (n <= 0x40000)
            return 4;
        if (n <= 0x80000)
            return 8;
        if (n <= 0x100000)
            return 16;
        if (n <= 0x200000)
            return 32;
        return n > 0x400000 && large64k ? 128 : 64;
    case FatKind::Fat32:
        if (n <= 0x20000)
            return 1;
        if (n <= 0x40000)
            return 2;
        if (n <= 0x80000)
            return 4;
        if (n <= 0x1000000)
            return 8;
        if (n <= 0x2000000)
            return 16;
        if (n <= 0x4000000)
            return 32;
        return 64;
    case FatKind::None:
        break;
    }
    return 0;
}

FatKind kindFromFlags(std::uint64_t gflags)
{
    switch (gflags & CF_FAT32) {
    case CF_FAT12:
        return FatKind::Fat12;
    case CF_FAT16:
        return FatKind::Fat16;
    case CF_FAT32:
        return FatKind::Fat32;
    default:
        return FatKind::None;
    }
}

bool isFatSystemId(std::uint8_t id)
{
    switch (id) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E:
        return true;
    default:
        return false;
    }
}

} // namespace

FatSourceCheck ReadBiosParameterBlock(FatPartInfo& info, const std::uint8_t* bootSector, std::uint64_t firstSector,
                                      std::uint64_t partitionSectors, std::uint64_t& gflags,
                                      std::uint8_t& systemId, Fat12Overflow overflow)
{
    Core::TraceScope scope("ReadBiosParameterBlock");
    FatSourceCheck check;
    BPBX b;
    GetBPBX(b, bootSector);
    if (isNtfsBootSector(bootSector)) {
        info = FatPartInfo{};
        check.ntfs = true;
        return check;
    }
    if (!usableSectorSize(b.bytesPerSector)) {
        check.result = -1;
        return check;
    }
    check.ntLoader = namesNtLoader(bootSector);
    // Counts of larger sectors become units; the root area ends on a whole sector.
    const std::uint32_t units = b.bytesPerSector / 512u;
    const std::uint64_t rootSectors = (std::uint64_t{b.rootEntries} * 32 + b.bytesPerSector - 1) / b.bytesPerSector;
    if (std::uint64_t{b.sectorsPerCluster} * units > 0xFFFF || std::uint64_t{b.reservedSectors} * units > 0xFFFF ||
        std::uint64_t{b.sectorsPerFat} * units > 0xFFFFFFFFull || std::uint64_t{b.totalSectors} * units > 0xFFFFFFFFull) {
        check.result = -1;
        return check;
    }
    b.sectorsPerCluster = static_cast<std::uint16_t>(b.sectorsPerCluster * units);
    b.reservedSectors = static_cast<std::uint16_t>(b.reservedSectors * units);
    b.sectorsPerFat *= units;
    b.totalSectors *= units;
    info.sectorUnits = units;
    info.firstSector = firstSector;
    info.partitionSectors = partitionSectors;
    info.root_sector = std::uint64_t{b.reservedSectors} + std::uint64_t{b.numberOfFats} * b.sectorsPerFat;
    info.data_sector = info.root_sector + rootSectors * units;
    info.ClusterSize = std::uint32_t{b.sectorsPerCluster} * 512;
    info.bpbx = b;
    if (b.sectorsPerCluster == 0) {
        if (b.reservedSectors != 0) {
            check.result = -1;
            return check;
        }
        info.FatType = 0;
        info.clusters = 0;
        return check;
    }
    // A data area that starts beyond the file system's end is no geometry.
    if (info.data_sector >= b.totalSectors) {
        check.result = -1;
        return check;
    }
    info.clusters = (b.totalSectors - info.data_sector) / b.sectorsPerCluster;

    const FatKind flagged = kindFromFlags(gflags);
    if (flagged != FatKind::None) {
        info.FatType = static_cast<std::uint16_t>(flagged);
    } else if (plausibleFat(b)) {
        // A boot sector in the FAT32 form is read as FAT32 whatever its
        // cluster count: its root directory is a cluster chain.
        const std::uint64_t n = info.clusters;
        info.FatType = b.isFat32 != 0 || n >= 65525 ? 32 : n >= 4085 ? 16 : 12;
        if ((gflags & CF_SECTOR_COPY) == 0)
            gflags |= info.FatType == 32 ? CF_FAT32 : info.FatType == 16 ? CF_FAT16 : CF_FAT12;
    }
    if (info.FatType == 12 && (systemId == 0x01 || systemId == 0x11) && info.clusters > 4084) {
        check.askFat16 = true;
        const bool fat16 = overflow == Fat12Overflow::ReadAsFat16 ||
                           (overflow == Fat12Overflow::Ask &&
                            getQuestionCallback().askYesNoMsg(QUESTION_PARTITION_TYPED_AS_FAT12_ASSUME_16, true, 0));
        if (!fat16)
            raiseSystemError(static_cast<int>(ERROR_FAT12_TOO_MANY_CLUSTERS));
        systemId = 6;
        info.FatType = 16;
    }
    return check;
}

FatKind destinationFatKind(std::uint8_t systemId, std::uint64_t sourceGflags)
{
    const bool diagnostic = systemId == 0x12 || systemId == 0xDE || systemId == 0xFE;
    if (diagnostic || systemId == 0xEF || !isFatSystemId(systemId))
        return kindFromFlags(sourceGflags);
    switch (systemId & 0x0F) {
    case 0x01:
        return FatKind::Fat12;
    case 0x04: case 0x06: case 0x0E:
        return FatKind::Fat16;
    case 0x0B: case 0x0C:
        return FatKind::Fat32;
    default:
        return FatKind::None;
    }
}

namespace {

// The FAT size search for one cluster size.
FatLayoutChoice layoutWithClusterSize(FatKind kind, std::uint64_t n, std::uint32_t spc, std::uint32_t units)
{
    FatLayoutChoice choice;
    const KindRow& row = kindRow(kind);
    const std::uint32_t reservedBase = row.reservedBase * units;
    // The root area of 512 entries (16 KiB) is whole sectors of every size.
    const std::uint32_t rootSectors = row.rootSectors;
    choice.kind = kind;
    choice.sectorsPerCluster = spc;
    choice.rootEntries = row.rootEntries;
    choice.rootSectors = rootSectors;

    std::uint64_t bestC = 0;
    std::uint64_t bestClusters = 0;
    std::uint32_t bestFat = 0;
    std::uint32_t bestAlign = 0;
    // The largest FAT in whole sectors of the disk (two of 4096 bytes for FAT12).
    const std::uint32_t largestFat = (row.largestFat + units - 1) / units * units;
    std::uint32_t i = units;
    std::uint32_t align = 0;
    for (;; i += units) {
        std::uint64_t c = reservedBase + 2ull * i + rootSectors;
        align = 0;
        // The data area starts on 4 KiB from the partition's start (whole sectors already when they are that big).
        if (kind == FatKind::Fat32 && c % 8 != 0) {
            align = static_cast<std::uint32_t>(8 - c % 8);
            c += align;
        }
        const std::uint64_t fit = n > c ? (n - c) / spc : 0;
        const std::uint64_t addressable = 512ull * 8 * i / row.bits - 2;
        const std::uint64_t clusters = std::min({fit, addressable, row.largestClusters});
        if (clusters > bestClusters) {
            bestClusters = clusters;
            bestFat = i;
            bestC = c;
            bestAlign = align;
        }
        if (addressable >= std::min(fit, row.largestClusters) || i + units > largestFat)
            break;
    }
    choice.sectorsPerFat = bestFat;
    choice.reservedSectors = reservedBase + bestAlign;
    choice.clusters = bestClusters;
    choice.totalSectors = std::uint64_t{spc} * bestClusters + bestC;
    choice.systemSectorsAtEnd = std::uint64_t{reservedBase} + bestAlign + rootSectors + 2ull * i;
    return choice;
}

} // namespace

FatLayoutChoice chooseFatLayout(FatKind kind, std::uint64_t n, bool large64k, std::uint32_t units)
{
    if (kind == FatKind::None)
        return {};
    units = std::max<std::uint32_t>(units, 1);
    std::uint32_t spc = std::max(sectorsPerClusterFor(kind, n, large64k), units);
    FatLayoutChoice choice = layoutWithClusterSize(kind, n, spc, units);
    // Every other system reads a FAT by its cluster count: a FAT32 takes the
    // largest smaller cluster size that keeps it FAT32; too few clusters even
    // so, or for a FAT16, are laid out as the next smaller kind.
    while (kind == FatKind::Fat32 && choice.clusters < 65525 && spc / 2 >= units) {
        spc /= 2;
        choice = layoutWithClusterSize(kind, n, spc, units);
    }
    // A FAT12 that its largest cluster count leaves short of the partition
    // takes larger clusters, up to 32 KiB.
    while (kind == FatKind::Fat12 && choice.clusters >= kindRow(kind).largestClusters &&
           n - choice.totalSectors >= spc && spc < 64) {
        spc *= 2;
        choice = layoutWithClusterSize(kind, n, spc, units);
    }
    if (kind == FatKind::Fat32 && choice.clusters < 65525)
        return chooseFatLayout(FatKind::Fat16, n, large64k, units);
    if (kind == FatKind::Fat16 && choice.clusters < 4085)
        return chooseFatLayout(FatKind::Fat12, n, large64k, units);
    return choice;
}

void init_dst_bpbx(FatPartInfo& dst, const BPBX& source, FatKind kind, std::uint64_t firstSector,
                   std::uint64_t partitionSectors, std::uint16_t sectorsPerTrack, std::uint16_t heads,
                   std::uint32_t hiddenSectors, bool large64k, std::uint32_t units)
{
    Core::TraceScope scope("init_dst_bpbx");
    if (kind == FatKind::None)
        return;
    units = std::max<std::uint32_t>(units, 1);
    const FatLayoutChoice choice = chooseFatLayout(kind, partitionSectors, large64k, units);
    kind = choice.kind;
    if (choice.clusters == 0 || choice.totalSectors > 0xFFFFFFFFull)
        raiseUsageError(static_cast<int>(ERROR_FAT_GEOMETRY_OUT_OF_RANGE),
                        static_cast<unsigned long long>(partitionSectors));
    const KindRow& row = kindRow(kind);
    BPBX b;
    b.driveNumber = 0x80;
    b.mediaDescriptor = 0xF8;
    b.bootSignature = 0x29;
    std::memcpy(b.volumeLabel, source.volumeLabel, 11);
    b.volumeId = source.volumeId;
    b.bytesPerSector = static_cast<std::uint16_t>(512 * units);
    b.numberOfFats = 2;
    b.sectorsPerTrack = sectorsPerTrack;
    b.heads = heads;
    b.hiddenSectors = hiddenSectors;
    std::memcpy(b.fileSystemType, row.text, 8);
    b.isFat32 = kind == FatKind::Fat32 ? 1 : 0;
    b.rootEntries = static_cast<std::uint16_t>(choice.rootEntries);
    if (b.isFat32) {
        b.rootCluster = 2;
        b.fsInfoSector = 1;
        b.backupBootSector = 6;
    }
    b.sectorsPerFat = choice.sectorsPerFat;
    b.reservedSectors = static_cast<std::uint16_t>(choice.reservedSectors);
    b.sectorsPerCluster = static_cast<std::uint16_t>(choice.sectorsPerCluster);
    b.totalSectors = static_cast<std::uint32_t>(choice.totalSectors);

    dst.FatType = static_cast<std::uint16_t>(kind);
    dst.firstSector = firstSector;
    dst.partitionSectors = partitionSectors;
    dst.clusters = choice.clusters;
    dst.ClusterSize = choice.sectorsPerCluster * 512;
    dst.root_sector = std::uint64_t{b.reservedSectors} + 2ull * b.sectorsPerFat;
    dst.data_sector = dst.root_sector + choice.rootSectors;
    dst.sectorUnits = units;
    dst.bpbx = b;
}

BPBX onDiskBlock(const FatPartInfo& info)
{
    BPBX b = info.bpbx;
    const std::uint32_t units = std::max<std::uint32_t>(info.sectorUnits, 1);
    b.sectorsPerCluster = static_cast<std::uint16_t>(b.sectorsPerCluster / units);
    b.reservedSectors = static_cast<std::uint16_t>(b.reservedSectors / units);
    b.sectorsPerFat /= units;
    b.totalSectors /= units;
    return b;
}

std::optional<FatClusterSizeEstimate> calculateFATClusterSize(std::uint8_t systemId, std::uint64_t gflags,
                                                              std::uint64_t sectors, bool large64k,
                                                              std::uint32_t sectorUnits)
{
    const FatKind kind = destinationFatKind(systemId, gflags);
    if (kind == FatKind::None)
        return std::nullopt;
    const FatLayoutChoice choice = chooseFatLayout(kind, sectors, large64k, sectorUnits);
    return FatClusterSizeEstimate{choice.sectorsPerCluster, choice.systemSectorsAtEnd};
}

void raiseRootTooFull(const FatPartInfo& dst, bool sourceFat32, bool fat32Conversion)
{
    const unsigned entries = dst.bpbx.rootEntries;
    if (sourceFat32)
        raiseUsageError(static_cast<int>(ERROR_TOO_MANY_ENTRIES_IN_ROOT_DIR_SMALL_FAT32), entries);
    const std::uint32_t units = std::max<std::uint32_t>(dst.sectorUnits, 1);
    const bool fat32Room = dst.partitionSectors >= kSmallestFat32Conversion &&
                           chooseFatLayout(FatKind::Fat32, dst.partitionSectors, false, units).kind == FatKind::Fat32;
    if (fat32Conversion || !fat32Room)
        raiseUsageError(static_cast<int>(ERROR_TOO_MANY_ENTRIES_IN_ROOT_DIR_NOT_FAT32), entries);
    raiseUsageError(static_cast<int>(ERROR_TOO_MANY_ENTRIES_IN_ROOT_DIR_USE_F32));
}

std::uint64_t countUsedFatEntries(int fatType, const std::uint8_t* fat, std::size_t bytes, std::uint64_t clusters)
{
    std::uint64_t used = 0;
    for (std::uint64_t e = 0; e <= clusters; ++e) {
        std::uint32_t value = 0;
        if (fatType == 12) {
            const std::uint64_t at = e * 3 / 2;
            if (at + 1 >= bytes)
                break;
            const std::uint32_t pair = fat[at] | (fat[at + 1] << 8);
            value = e % 2 ? pair >> 4 : pair & 0xFFF;
        } else if (fatType == 16) {
            if (e * 2 + 1 >= bytes)
                break;
            value = fat[e * 2] | (fat[e * 2 + 1] << 8);
        } else if (fatType == 32) {
            if (e * 4 + 3 >= bytes)
                break;
            std::memcpy(&value, fat + e * 4, 4);
            value &= 0x0FFFFFFF;
        } else {
            raiseInternalError(19330, "EstimateFatClustersUsed: Unknown fat_type: %d", fatType);
        }
        if (value != 0)
            ++used;
    }
    return used;
}

} // namespace Tovra
