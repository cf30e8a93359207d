#include "tovra/src/core/drivers/Fat/FatUsage.h"

#include "Core/Trace.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tovra {

namespace {

constexpr std::size_t kFsInfoFreeCount = 488;

void readOrRaise(FatSectorDevice& device, std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes)
{
    if (!device.read(sector, count, bytes))
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_READ), static_cast<unsigned long long>(sector));
}

bool usableSectorSize(std::uint16_t size)
{
    return size == 512 || size == 1024 || size == 4096;
}

} // namespace

std::uint64_t estimateFatClustersUsed(FatSectorDevice& device, int fatType, std::uint64_t clusters,
                                      std::uint32_t sectorsPerFat, std::uint16_t reservedSectors,
                                      std::uint64_t fsInfoSector)
{
    Core::TraceScope scope("EstimateFatClustersUsed");
    if (fatType != 12 && fatType != 16 && fatType != 32)
        raiseInternalError(19330, "EstimateFatClustersUsed: Unknown fat_type: %d", fatType);
    if (fatType == 32) {
        std::uint8_t info[512];
        readOrRaise(device, fsInfoSector, 1, info);
        std::uint32_t free = 0;
        std::memcpy(&free, info + kFsInfoFreeCount, 4);
        if (free < clusters)
            return clusters - free;
    }
    // FAT12 in groups of three sectors (1024 whole entries), the others in 64 sectors.
    const std::uint32_t step = fatType == 12 ? 3 : 64;
    const std::uint64_t perChunk = fatType == 12 ? 1024 : step * 512 * 8 / static_cast<std::uint32_t>(fatType);
    std::vector<std::uint8_t> chunk(step * 512);
    std::uint64_t entries = clusters + 1;
    std::uint64_t used = 0;
    for (std::uint32_t done = 0; done < sectorsPerFat && entries > 0; done += step) {
        const std::uint32_t n = std::min(step, sectorsPerFat - done);
        std::fill(chunk.begin(), chunk.end(), 0);
        readOrRaise(device, reservedSectors + static_cast<std::uint64_t>(done), n, chunk.data());
        const std::uint64_t here = std::min(entries, perChunk);
        used += countUsedFatEntries(fatType, chunk.data(), n * 512u, here - 1);
        entries -= here;
    }
    return used;
}

std::uint64_t estimateFatSectorsUsed(FatSectorDevice& device, const FatPartInfo& source, const BPBX& block,
                                     ImagePartitionRecord& entry, ImageDriveRecord& record, std::uint32_t diskUnits)
{
    Core::TraceScope scope("CheckFatPartition");
    const std::uint64_t size = entry.sectorCount > 0 ? static_cast<std::uint64_t>(entry.sectorCount) : 0;
    std::uint64_t used = size;
    if (block.sectorsPerCluster != 0) {
        const std::uint64_t clusters =
            estimateFatClustersUsed(device, source.FatType, source.clusters, block.sectorsPerFat, block.reservedSectors,
                                    source.sectorUnits);
        const std::uint64_t units = std::max<std::uint32_t>(diskUnits, 1);
        used = std::min(size, (source.data_sector + block.sectorsPerCluster * clusters + units - 1) / units);
    }
    entry.sectorsUsed = static_cast<std::int64_t>(used);
    record.estimatedUsed += used;
    return used;
}

std::string fatVolumeLabel(const std::uint8_t* bootSector)
{
    BPBX block;
    GetBPBX(block, bootSector);
    if (std::memcmp(bootSector + 3, "NTFS", 4) != 0 && !usableSectorSize(block.bytesPerSector))
        return "Unknown";
    std::string label(block.volumeLabel, strnlen(block.volumeLabel, 11));
    label.erase(label.find_last_not_of(' ') + 1);
    return label.empty() ? "No name" : label;
}

} // namespace Tovra
