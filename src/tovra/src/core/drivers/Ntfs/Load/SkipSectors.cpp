#include "tovra/src/core/drivers/Ntfs/Load/SkipSectors.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"
#include "Filesystem/Ntfs/NTFSClusterServer.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsSkipSectorReservation.h"
#include "tovra/src/core/drivers/Fat/FatSkipSectorReservation.h"

#include <algorithm>

namespace Tovra {

using Ntfs::NtfsDriverContext;

namespace {

std::vector<SkipSectorRange>& set()
{
    static std::vector<SkipSectorRange> ranges;
    return ranges;
}

// Takes the free clusters of [first, end) in the map, gap by gap.
void takeFree(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::int64_t first, std::int64_t end)
{
    ClusterMap& map = dst->map;
    std::int64_t at = first;
    while (at < end) {
        const ClusterRun* run = map.root;
        while (run != nullptr && run->length != 0 && run->start + run->length <= at)
            run = run->next;
        const bool used = run != nullptr && run->length != 0;
        if (used && run->start <= at) {
            at = run->start + run->length;
            continue;
        }
        const std::int64_t gapEnd = used ? std::min(run->start, end) : end;
        if (getClusterRunAt(driver, &map, at, gapEnd - at, true))
            dst->skipRuns.emplace_back(at, gapEnd - at);
        at = gapEnd;
    }
}

// Applies the clusters of every range to a mounted volume, in start order.
void applyMounted(Filesystem::FileBasedFilesystem& filesystem, bool reserve)
{
    const Filesystem::VolumeRef& volume = filesystem.getVolume();
    if (!volume || !volume->getBlockDevice())
        return;
    Disk::BlockDevice& device = *volume->getBlockDevice();
    const auto bytesPerBlock = static_cast<std::int64_t>(device.getBytesPerBlock());
    const std::int64_t clusterSize = static_cast<std::int64_t>(filesystem.getClusterSize());
    if (bytesPerBlock <= 0 || clusterSize < bytesPerBlock)
        return;
    const auto start = static_cast<std::int64_t>(device.getAbsoluteLba(0));
    const std::int64_t cluster0 = start + static_cast<std::int64_t>(filesystem.getClusterBaseInSectors());
    const std::int64_t volumeEnd = start + static_cast<std::int64_t>(device.getBlockCount()) - 1;
    std::vector<SkipSectorRange> sorted = set();
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::int64_t last = -1;
    for (const SkipSectorRange& range : sorted) {
        std::int64_t first = 0;
        std::int64_t end = 0;
        if (!convertToClusters(first, end, static_cast<std::int64_t>(range.first), static_cast<std::int64_t>(range.end),
                               cluster0, volumeEnd, clusterSize / bytesPerBlock))
            continue;
        if (first == last)
            ++first;
        if (first < end) {
            if (reserve)
                filesystem.reserveClusterExtent(first, end - first);
            else
                filesystem.unreserveClusterExtent(first, end - first);
        }
        last = end - 1;
    }
    // The reservations gave up the MFT zone: it is found again around them.
    if (reserve)
        if (auto* ntfs = dynamic_cast<Filesystem::NTFSFilesystem*>(&filesystem))
            if (Filesystem::NTFSClusterServer* clusters = ntfs->getClusterServer())
                clusters->detectMFTZoneReservation();
}

} // namespace

bool convertToClusters(std::int64_t& first, std::int64_t& end, std::int64_t rangeStart, std::int64_t rangeEnd,
                       std::int64_t volumeStart, std::int64_t volumeEnd, std::int64_t sectorsPerCluster)
{
    if (sectorsPerCluster <= 0 || rangeStart >= volumeEnd || rangeEnd <= volumeStart)
        return false;
    first = rangeStart > volumeStart ? (rangeStart - volumeStart) / sectorsPerCluster : 0;
    const std::int64_t endOffset = (rangeEnd <= volumeEnd ? rangeEnd : volumeEnd) - volumeStart;
    end = (endOffset + sectorsPerCluster - 1) / sectorsPerCluster;
    return true;
}

void SkipSectors::reserve(Filesystem::FileBasedFilesystem& filesystem)
{
    Core::TraceScope scope("SkipSectors::reserve");
    applyMounted(filesystem, true);
}

void SkipSectors::unreserve(Filesystem::FileBasedFilesystem& filesystem)
{
    Core::TraceScope scope("SkipSectors::unreserve");
    applyMounted(filesystem, false);
}

namespace {

// The NTFS file operations reserve the ranges on the volume they write to.
class FileOperationReservation : public NtfsSkipSectorReservation {
public:
    void reserve(Filesystem::FileBasedFilesystem& filesystem) override { SkipSectors::reserve(filesystem); }
    void unreserve(Filesystem::FileBasedFilesystem& filesystem) override { SkipSectors::unreserve(filesystem); }
};

const bool gFileOperationReservation =
    (setNtfsSkipSectorReservation(std::make_shared<FileOperationReservation>()), true);

// The FAT copy driver keeps the ranges out of the clusters it writes.
class FatClusterReservation : public FatSkipSectorReservation {
public:
    void reserve(FatDestinationVolume& volume) override { SkipSectors::reserveFatClusters(volume); }
    std::uint64_t unreserve(FatDestinationVolume& volume) override { return SkipSectors::unreserveFatClusters(volume); }
};

const bool gFatClusterReservation = (setFatSkipSectorReservation(std::make_shared<FatClusterReservation>()), true);

} // namespace

void SkipSectors::reserveFatClusters(FatDestinationVolume& volume)
{
    for (const SkipSectorRange& range : set())
        volume.addSectorRangeToDosClusterSkipList(range.first, range.end - range.first);
}

std::uint64_t SkipSectors::unreserveFatClusters(FatDestinationVolume& volume)
{
    std::uint64_t released = 0;
    for (const SkipSectorRange& range : set())
        released += volume.removeSectorRangeToDosClusterSkipList(range.first, range.end - range.first);
    return released;
}

void SkipSectors::add(std::uint64_t first, std::uint64_t end)
{
    if (end <= first)
        return;
    const SkipSectorRange range{first, end};
    if (std::find(set().begin(), set().end(), range) == set().end())
        set().push_back(range);
}

const std::vector<SkipSectorRange>& SkipSectors::ranges()
{
    return set();
}

void SkipSectors::clear()
{
    set().clear();
}

std::uint64_t ntfsBootFileSectors(const NtfsVolumeInfo& volume)
{
    constexpr std::uint64_t kBootFileBytes = 8192;
    const auto bytes = static_cast<std::uint64_t>(volume.blocksize > 0 ? volume.blocksize : 512);
    return (kBootFileBytes + bytes - 1) / bytes;
}

void SkipSectors::reserve(NtfsDriverContext& driver, NtfsVolumeInfo* dst)
{
    Core::TraceScope scope("SkipSectors::reserve");
    if (dst == nullptr || dst->clusterfactor <= 0 || dst->firstSector < 0)
        return;
    const auto partitionStart = static_cast<std::uint64_t>(dst->firstSector);
    const std::uint64_t partitionEnd =
        partitionStart + static_cast<std::uint64_t>(std::max<std::int64_t>(dst->sectorCount, 0));
    const auto factor = static_cast<std::uint64_t>(dst->clusterfactor);
    // The boot file and the copies of the boot sector have fixed places in
    // the volume: a range to keep that meets one is refused.
    std::vector<SkipSectorRange> critical = {
        {partitionStart, partitionStart + ntfsBootFileSectors(*dst)},
        {partitionEnd - std::min(factor, partitionEnd - partitionStart), partitionEnd}};
    if (dst->version == 0x351 && dst->bootSectorCopyOffset > 0)
        critical.push_back({partitionStart + static_cast<std::uint64_t>(dst->bootSectorCopyOffset),
                            partitionStart + static_cast<std::uint64_t>(dst->bootSectorCopyOffset) + 1});
    for (const SkipSectorRange& range : set()) {
        const std::uint64_t start = std::max(range.first, partitionStart);
        const std::uint64_t end = std::min(range.end, partitionEnd);
        if (start >= end)
            continue;
        for (const SkipSectorRange& area : critical)
            if (start < area.end && area.first < end)
                raiseSystemError(static_cast<int>(Ntfs::ERROR_SKIPSECTORS_OVERLAP_NTFSDATA));
        const auto firstCluster = static_cast<std::int64_t>((start - partitionStart) / factor);
        const auto endCluster =
            std::min(static_cast<std::int64_t>((end - partitionStart + factor - 1) / factor), dst->map.ceiling);
        if (firstCluster < endCluster)
            takeFree(driver, dst, firstCluster, endCluster);
    }
}

void SkipSectors::unreserve(NtfsDriverContext& driver, NtfsVolumeInfo* dst)
{
    Core::TraceScope scope("SkipSectors::unreserve");
    if (dst == nullptr)
        return;
    for (const auto& [start, count] : dst->skipRuns)
        releaseClusterRunPrim(driver, &dst->map, start, count);
    dst->skipRuns.clear();
}

} // namespace Tovra
