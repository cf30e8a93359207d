#include "tovra/src/core/Ntfs/Load/SkipSectors.h"

#include "Core/Trace.h"
#include "tovra/src/core/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/Ntfs/Volume/NtfsVolumeInfo.h"

#include <algorithm>

namespace Tovra::Ntfs {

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

} // namespace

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

void SkipSectors::reserve(NtfsDriverContext& driver, NtfsVolumeInfo* dst)
{
    Core::TraceScope scope("SkipSectors::reserve");
    if (dst == nullptr || dst->clusterfactor <= 0 || dst->firstSector < 0)
        return;
    const auto partitionStart = static_cast<std::uint64_t>(dst->firstSector);
    const std::uint64_t partitionEnd = partitionStart + static_cast<std::uint64_t>(std::max<std::int64_t>(dst->sectorCount, 0));
    const auto factor = static_cast<std::uint64_t>(dst->clusterfactor);
    for (const SkipSectorRange& range : set()) {
        const std::uint64_t start = std::max(range.first, partitionStart);
        const std::uint64_t end = std::min(range.end, partitionEnd);
        if (start >= end)
            continue;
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

} // namespace Tovra::Ntfs
