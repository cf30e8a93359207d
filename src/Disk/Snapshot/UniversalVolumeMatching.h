// Pairs the volumes of the running system with the volumes found on the
// disks directly: by where they lie, then by size, then by sampled data.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/Snapshot/CVolumeSnapshot.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Disk {

class VolumeContainerManager;

enum class MatchResult : std::int32_t {
    fullMatch = 0,     // the candidate is this system volume
    partialMatch = 1,  // evidence for the candidate
    undecided = 2,
    noMatch = 3,
};

// One kind of evidence, asked for every candidate of every system volume.
class directDiskMatchFunction {
public:
    virtual ~directDiskMatchFunction();
    // Before and after the candidates of one system volume.
    virtual void startmatchData();
    virtual void endmatchData();
    virtual MatchResult match(const PartitionNodePtr& osVolume, const PartitionNodePtr& candidate) = 0;
};

// Rules out candidates of another block size or of a size further than
// 8 KiB from the system volume's.
class matchOnBlockDeviceInformation : public directDiskMatchFunction {
public:
    MatchResult match(const PartitionNodePtr& osVolume, const PartitionNodePtr& candidate) override;
};

// Compares a sample of blocks read from both volumes: at a fixed place, or
// (split) at slice index / slice count of the smaller size, fixed per system
// volume by its first candidate.
class matchOnBlockCompare : public directDiskMatchFunction {
public:
    matchOnBlockCompare(std::uint64_t firstBlock, std::uint64_t blockCount);
    matchOnBlockCompare(std::uint16_t sliceIndex, std::uint16_t sliceCount, std::uint64_t blockCount);

    void startmatchData() override;
    MatchResult match(const PartitionNodePtr& osVolume, const PartitionNodePtr& candidate) override;

private:
    bool needsData_ = true;
    bool hasData_ = false;
    bool split_ = false;
    std::uint64_t firstBlock_ = 0;
    std::uint64_t blockCount_ = 0;
    std::uint64_t sampleBytes_ = 0;
    std::uint16_t sliceIndex_ = 0;
    std::uint16_t sliceCount_ = 0;
    std::vector<std::uint8_t> osSample_;
    std::vector<std::uint8_t> candidateSample_;
};

// The two sets of one matching and the state of every system volume.
class UniversalVolumeMatching {
public:
    enum class State : std::int32_t { matched = 0, unmatched = 1 };

    struct MatchRecord {
        State state = State::unmatched;
        std::vector<PartitionNodePtr> partialMatched;
        std::vector<PartitionNodePtr> possibleMatched;
        PartitionNodePtr fullyMatched;
        PartitionNodePtr osVolume;
    };

    // Every volume of every container against the system's volumes.
    UniversalVolumeMatching(VolumeContainerManager& containers, const std::vector<PartitionNodePtr>& osVolumes);
    // The given volumes against the system's volumes.
    UniversalVolumeMatching(const std::vector<PartitionNodePtr>& directVolumes,
                            const std::vector<PartitionNodePtr>& osVolumes);
    // Takes back the caches it set up.
    ~UniversalVolumeMatching();
    UniversalVolumeMatching(const UniversalVolumeMatching&) = delete;
    UniversalVolumeMatching& operator=(const UniversalVolumeMatching&) = delete;

    // One pass; true when every system volume is matched.
    bool matchDirectoryToDirectDisk(directDiskMatchFunction& function);
    bool isCompletelyMatched() const;
    // A lone partial candidate that no other unmatched system volume claims
    // is taken.
    void convertPartialMatchedToFullyMatched();
    // Every system volume once, then every direct volume left.
    UniversalVolumeSet generateMatchedSet() const;

    const std::vector<MatchRecord>& getRecords() const noexcept { return records_; }
    const std::vector<PartitionNodePtr>& getDirectDiskSet() const noexcept { return directDiskSet_; }

private:
    void getDirectDiskSet(VolumeContainerManager& containers);
    void init(const std::vector<PartitionNodePtr>& osVolumes);
    void cache(const PartitionNodePtr& volume);
    void tryCandidates(MatchRecord& record, std::vector<PartitionNodePtr>& list, bool isPartialList,
                       directDiskMatchFunction& function);
    void takeMatch(MatchRecord& record, const PartitionNodePtr& volume);
    void removeFromDirectDiskSet(const PartitionNodePtr& volume);
    void removeFromPartialAndPossibleMatched(const PartitionNodePtr& volume);

    std::vector<PartitionNodePtr> directDiskSet_;
    std::vector<MatchRecord> records_;
    std::vector<BlockDeviceRef> cachedDevices_;
};

// The entry: the system's volumes of fixed disks, matched in every pass in
// turn until all are paired.
class UniversalVolumeMatchingNt {
public:
    UniversalVolumeMatchingNt();

    UniversalVolumeSet getUniversalVolumeSet(VolumeContainerManager& containers, NativeVolumeManager& native);
    UniversalVolumeSet getUniversalVolumeSet(const std::vector<PartitionNodePtr>& directVolumes,
                                             NativeVolumeManager& native);
    std::vector<PartitionNodePtr> loadNativeVolumeSet(NativeVolumeManager& native);
    UniversalVolumeSet doMatching(UniversalVolumeMatching& matching);
};

} // namespace Tovra::Disk
