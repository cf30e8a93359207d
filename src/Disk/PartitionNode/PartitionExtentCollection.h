// The children of a container as slots that tile its block range, with
// free space as nodes in every gap; and the handle of one slot.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace Tovra::Disk {

class BlockDeviceExtent;

// One extent of a node's block device (every slot the collection makes uses
// index 0). Blocks are the container's; ends are exclusive.
class PartitionSlotRef {
public:
    PartitionSlotRef(PartitionNodePtr node, std::uint64_t extentIndex = 0);

    const PartitionNodePtr& getNode() const noexcept { return mNode; }
    std::shared_ptr<BlockDevice> getBlockDevice() const;
    BlockDeviceExtent* getExtent() const;
    std::int64_t getStartBlock() const;
    std::int64_t getEndBlock() const;
    void setStart(std::int64_t block);
    void setEnd(std::int64_t block);
    void copyEnd(const PartitionSlotRef& other);
    // This slot keeps [start, a), a copy of the node gets [b, end).
    void splitAround(PartitionSlotRef& out, std::int64_t a, std::int64_t b);

    bool mayMoveStart(std::int64_t block) const;
    // Asked with the node's resize permission granted for the question.
    bool mayMoveEnd(std::int64_t block) const;
    bool mayRemove() const;
    bool maySplit(std::int64_t a, std::int64_t b) const;
    bool mayMergeWith(const PartitionSlotRef& other) const;

private:
    PartitionNodePtr mNode;
    std::uint64_t mIndex;
};

class PartitionExtentCollection {
public:
    // One free-space slot over the whole device.
    explicit PartitionExtentCollection(const std::shared_ptr<BlockDevice>& device);
    ~PartitionExtentCollection();

    // The node's device already holds its extent. False, nothing changed,
    // when a slot it touches does not give way.
    bool insertNode(const PartitionNodePtr& node);
    // The child's range becomes free space when it may be removed.
    bool deleteNode(std::uint64_t index);
    bool expandChild(std::uint64_t index, std::int64_t newSize);
    bool truncateChild(std::uint64_t index, std::int64_t newSize);
    // The new range may hold free space and the child's own blocks only; the
    // old blocks that the child leaves become free space.
    bool moveChild(std::uint64_t index, std::int64_t newStart, bool keepEnd);
    void extendExtent(std::int64_t newSize);
    bool truncateExtent(std::int64_t newEnd);
    void loadPartitionNodes();

    PartitionNodePtr getNode(std::uint64_t index) const;
    std::uint64_t getNodeCount() const noexcept { return mNodes.size(); }
    // The index of the node, or getNodeCount() when it is none of them.
    std::uint64_t indexOf(const PartitionNode& node) const;
    // The nodes of the slots that [start, end) meets and that are not
    // unallocated, in block order.
    std::vector<PartitionNodePtr> overlappingNodes(std::int64_t start, std::int64_t end) const;

    std::int64_t getStart() const noexcept { return mStart; }
    std::int64_t getEnd() const noexcept { return mEnd; }

private:
    using SlotList = std::list<PartitionSlotRef>;

    bool canOccupy(std::int64_t a, std::int64_t b) const;
    void carve(std::int64_t a, std::int64_t b);
    SlotList::iterator placeSlot(const PartitionSlotRef& slot);
    SlotList::iterator mergeFreeSpace(SlotList::iterator tracked);
    SlotList::iterator insertSlot(const PartitionSlotRef& slot);
    SlotList::iterator findSlot(const PartitionNode& node);
    void setExtent(PartitionSlotRef& slot, std::int64_t start, std::int64_t end);
    bool relocate(SlotList::iterator q, std::int64_t a, std::int64_t b);

    std::shared_ptr<BlockDevice> mDevice;
    std::int64_t mStart = 0;
    std::int64_t mEnd = 0;
    SlotList mSlots;
    std::vector<PartitionNodePtr> mNodes;
};

} // namespace Tovra::Disk
