// One cluster chain of the FAT as runs of consecutive clusters, loaded from
// the table as far as callers ask, and changed through it.
#pragma once

#include "Filesystem/Fat/FatEntryClassifier.h"
#include "Filesystem/Fat/FatFreeClusterServer.h"
#include "Filesystem/Fat/FatNamedClusters.h"
#include "Filesystem/Fat/FatTableSet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tovra::Filesystem {

// A run of clusters given to the create constructor: its first cluster
// counted from the data area's start (cluster number - 2).
struct FatClusterRun {
    std::uint32_t first = 0;
    std::uint64_t count = 0;
};

class FatClusterChain {
public:
    static constexpr std::uint64_t kWholeChain = 0xFFFFFFFF;

    // Links the runs in the FAT; the chain is complete. named, when given,
    // tells the first clusters of files, which the chain never frees.
    FatClusterChain(FatTableSet& tableSet, FatFreeClusterServer& freeClusters, const FatEntryClassifier& classifier,
                    const std::uint8_t* readOnly, const std::vector<FatClusterRun>& runs,
                    FatNamedClusters* named = nullptr);
    // An existing chain of which only the first cluster is known; a first
    // cluster that is no link is status 40 "Bad cluster chain".
    FatClusterChain(FatTableSet& tableSet, FatFreeClusterServer& freeClusters, const FatEntryClassifier& classifier,
                    const std::uint8_t* readOnly, std::uint32_t firstCluster, FatNamedClusters* named = nullptr);

    // Makes at least length clusters known, or the whole chain. A link that
    // is neither a cluster nor the end, or a chain longer than the volume's
    // data clusters (a cycle), is status 40 "Bad cluster chain".
    void populate(std::uint64_t length);
    std::uint64_t getKnownLength() const;
    bool isComplete() const { return complete_; }
    std::uint32_t getClusterAt(std::uint64_t index, std::uint64_t* remaining = nullptr) const;
    // Stops short without an error when the volume is full.
    void lengthen(std::uint64_t length);
    // A cluster kept that another chain links or a directory entry names (a
    // cross-link) is status 40 before anything changes; clusters dropped
    // that belong to another file stay with it.
    void shorten(std::uint64_t length);
    // Frees the clusters the chain owns; it stops at the first one that
    // another chain links too or a directory entry names. Nothing changes
    // when the chain cannot be walked whole.
    void freeClusterChain();
    void moveClusters(std::uint64_t start, std::uint32_t newFirstCluster, std::uint64_t count);

    std::size_t getExtentCount() const { return extents_.size(); }
    std::size_t findExtent(std::uint64_t index) const;
    std::uint32_t getExtentFirstCluster(std::size_t i) const { return extents_[i].first - 2; }
    std::uint32_t getExtentLength(std::size_t i) const { return static_cast<std::uint32_t>(extents_[i].length); }
    std::uint32_t getExtentStart(std::size_t i) const { return static_cast<std::uint32_t>(extents_[i].start); }

private:
    struct Extent {
        std::uint64_t start;
        std::uint64_t length;
        std::uint32_t first;
    };

    [[noreturn]] void raiseBadChain() const;
    void append(std::uint32_t cluster);
    void linkRun(std::uint32_t first, std::uint64_t count, std::uint32_t next);
    // Logical index of the first cluster of the chain that an entry outside
    // the chain's own links points at, or past its first that a directory
    // entry names; the known length when none is.
    std::uint64_t firstSharedIndex();

    FatTableSet& tableSet_;
    FatFreeClusterServer& freeClusters_;
    const FatEntryClassifier& classifier_;
    const std::uint8_t* readOnly_;
    FatNamedClusters* named_;
    std::vector<Extent> extents_;
    bool complete_ = false;
};

} // namespace Tovra::Filesystem
