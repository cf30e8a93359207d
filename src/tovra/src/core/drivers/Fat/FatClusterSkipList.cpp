/*
 * Keeps a set of cluster ranges as a map from first cluster to length. add joins ranges that
 * overlap or touch, and the look-ups rely on that: one search in the ordered map finds the range
 * that matters.
 */
#include "tovra/src/core/drivers/Fat/FatClusterSkipList.h"

#include <algorithm>

namespace Tovra {

void DosClusterSkipList::add(std::uint64_t first, std::uint64_t count)
{
    if (count == 0)
        return;
    std::uint64_t end = first + count;
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin()) {
        auto before = std::prev(it);
        // >= also joins a range that only touches: 10 to 14 plus 15 to 19 becomes one run of 10
        // clusters.
        if (before->first + before->second >= first)
            it = before;
    }
    while (it != runs_.end() && it->first <= end) {
        first = std::min(first, it->first);
        end = std::max(end, it->first + it->second);
        it = runs_.erase(it);
    }
    runs_[first] = end - first;
}

// Returns how many clusters were really in the list. Taking 3 from cluster 12 out of a run 10 to
// 19 returns 3 and leaves 10 to 11 and 15 to 19.
std::uint64_t DosClusterSkipList::remove(std::uint64_t first, std::uint64_t count)
{
    const std::uint64_t end = first + count;
    std::uint64_t removed = 0;
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin())
        --it;
    while (it != runs_.end() && it->first < end) {
        const std::uint64_t a = it->first;
        const std::uint64_t b = a + it->second;
        if (b <= first) {
            ++it;
            continue;
        }
        it = runs_.erase(it);
        const std::uint64_t cutFirst = std::max(a, first);
        const std::uint64_t cutEnd = std::min(b, end);
        removed += cutEnd - cutFirst;
        if (a < cutFirst)
            runs_[a] = cutFirst - a;
        if (cutEnd < b)
            it = runs_.emplace(cutEnd, b - cutEnd).first;
    }
    return removed;
}

// With a run 10 to 19, cluster 12 gives 20, while 5 and 25 come back unchanged.
std::uint64_t DosClusterSkipList::slideToEndOfSkipClusters(std::uint64_t cluster) const
{
    auto it = runs_.upper_bound(cluster);
    if (it == runs_.begin())
        return cluster;
    --it;
    return std::max(cluster, it->first + it->second);
}

// Returns an end cluster, not a count. Only runs starting after cluster are seen, so cluster
// itself should already be outside the list, as slideToEndOfSkipClusters leaves it.
std::uint64_t DosClusterSkipList::truncateToStartOfSkipClusters(std::uint64_t cluster, std::uint64_t count) const
{
    const auto it = runs_.upper_bound(cluster);
    const std::uint64_t end = cluster + count;
    return it != runs_.end() && it->first < end ? it->first : end;
}

std::uint64_t DosClusterSkipList::GetSkipClustersNotCounted(std::uint64_t cluster) const
{
    std::uint64_t total = 0;
    for (const auto& [first, count] : runs_) {
        if (first + count <= cluster)
            continue;
        // A run that straddles cluster counts only from there: 10 to 19 with cluster 15 adds 5.
        total += first + count - std::max(first, cluster);
    }
    return total;
}

} // namespace Tovra
