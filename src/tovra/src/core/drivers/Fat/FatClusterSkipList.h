// Destination cluster ranges that get no file data: half-open runs kept
// merged, which the data allocator steps over.
#pragma once

#include <cstdint>
#include <map>

namespace Tovra {

class DosClusterSkipList {
public:
    void clear() { runs_.clear(); }
    bool empty() const { return runs_.empty(); }
    // Merged with every run it overlaps or touches.
    void add(std::uint64_t first, std::uint64_t count);
    // The clusters taken out of listed runs.
    std::uint64_t remove(std::uint64_t first, std::uint64_t count);
    // The first cluster at or after cluster that is not listed.
    std::uint64_t slideToEndOfSkipClusters(std::uint64_t cluster) const;
    // cluster + count cut at the start of the next listed run.
    std::uint64_t truncateToStartOfSkipClusters(std::uint64_t cluster, std::uint64_t count) const;
    // Listed clusters at or after cluster.
    std::uint64_t GetSkipClustersNotCounted(std::uint64_t cluster) const;
    const std::map<std::uint64_t, std::uint64_t>& runs() const { return runs_; }

private:
    std::map<std::uint64_t, std::uint64_t> runs_;
};

} // namespace Tovra
