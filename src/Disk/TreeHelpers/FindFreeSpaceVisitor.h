// Finds where a new volume can go: every free-space node of the walked
// graph becomes at most one candidate placement for one extent of a volume
// description, and selectFreeSpace picks one by the description's rules.
// Schemes override the rounding and container operations.
#pragma once

#include "Disk/PartitionNode/PartitionNodeVisitor.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Utilities/Properties/PropertySet.h"

#include <cstdint>
#include <vector>

namespace Tovra::Disk {

class PartitionNode;

struct FreeSpaceCandidate {
    PartitionNode* container = nullptr;
    // Relative to the container, or to the new container with needContainer.
    std::int64_t start = 0;
    std::int64_t size = 0;
    std::int64_t regionSize = 0;
    // Absolute block of the container's block 0.
    std::int64_t containerBase = 0;
    bool needContainer = false;
    std::int64_t newContainerStart = 0;
    std::int64_t newContainerSize = 0;
    std::int64_t overhead = 0;
    bool needsAcceptance = false;
    PartitionNode* owner = nullptr;
    std::uint64_t ownerIndex = 0;
    std::int64_t ownerOffset = 0;
};

class FindFreeSpaceVisitor : public PartitionNodeVisitor {
public:
    FindFreeSpaceVisitor(std::uint64_t extentIndex, const Utilities::PropertySet& set, std::int64_t bytesPerBlock);
    ~FindFreeSpaceVisitor() override;

    bool handlePartitionNodePre(PartitionNode& container) override;
    void handlePartitionNodePost(PartitionNode& container) override;
    void handlePartitionNode(PartitionNode& leaf) override;

    const std::vector<FreeSpaceCandidate>& getFreeSpaces() const noexcept { return mCandidates; }
    // False when there is no candidate.
    bool selectFreeSpace(std::uint64_t extentIndex, const std::vector<FreeSpaceCandidate>& candidates,
                         const Utilities::PropertySet& set, FreeSpaceCandidate& chosen);

    // The scheme's allowed start near block, never below lowerBound (absolute blocks).
    virtual std::int64_t roundStart(std::int64_t block, std::int64_t lowerBound, bool offset);
    // The scheme's allowed exclusive end near block, not after limit.
    virtual std::int64_t roundEnd(std::int64_t block, std::int64_t limit);
    virtual std::int64_t adjustPreferredSize(std::int64_t blocks);
    virtual bool isSearching();
    virtual bool needToCreateVolumeContainer(std::int64_t& overhead, bool& fillToEnd);
    virtual bool offsetVolumeStart();
    virtual bool acceptFreeSpace(FreeSpaceCandidate& candidate);

    // One free region [start, end) of container (its blocks) to at most one candidate.
    void addFreeSpace(PartitionNode* container, std::int64_t start, std::int64_t end, bool needContainer,
                      std::int64_t overhead, bool fillToEnd, std::uint32_t allocateType, bool needsAcceptance,
                      PartitionNode* owner, std::uint64_t ownerIndex, std::int64_t ownerOffset);

protected:
    PartitionNode* getCurrentContainer() const noexcept { return mCurrent; }
    const VolumeProperties& getVolumeProperties() const noexcept { return mProperties; }

private:
    VolumeProperties mProperties;
    std::uint64_t mExtentIndex;
    std::int64_t mBytesPerBlock;
    std::vector<FreeSpaceCandidate> mCandidates;
    std::vector<PartitionNode*> mContainers;
    PartitionNode* mCurrent = nullptr;
};

} // namespace Tovra::Disk
