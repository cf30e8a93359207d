// The root of a disk's partition graph: its children cover the whole disk,
// one node per claimed area and free space elsewhere.
#pragma once

#include "Disk/PartitionNode/PartitionExtentCollection.h"
#include "Disk/PartitionNode/PartitionNode.h"

namespace Tovra::Disk {

class PartitionNodeDisk : public PartitionNode {
public:
    explicit PartitionNodeDisk(const std::shared_ptr<BlockDevice>& device);
    ~PartitionNodeDisk() override;

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    bool isContainer() const override;
    std::uint64_t getChildCount() const override;
    PartitionNodePtr getChild(std::uint64_t index) const override;
    bool doAcceptPre(PartitionNodeVisitor& visitor) override;
    void doAcceptPost(PartitionNodeVisitor& visitor) override;
    bool prepareDeleteChild(std::uint64_t index) override;
    void doDeleteChild(std::uint64_t index) override;
    bool doMoveChild(std::uint64_t index, std::int64_t newStart, bool keepEnd) override;
    bool doTruncateChild(std::uint64_t index, std::int64_t newCount) override;
    bool doExpandChild(std::uint64_t index, std::int64_t newCount) override;

    using PartitionNode::addChild;
    // Places the node (its range out of the free space) and tells the
    // observers, whatever the placement answered.
    void addChild(const PartitionNodePtr& node);
    // Grows to the device's current block count, with free space.
    void extentDisk();
    // Shrinks to the device's current block count when the nodes there give way.
    void reduceDisk();
    // The device's block count before the probe (see the disk formats).
    std::uint64_t probeBlockCount(bool raiseToMaximum, bool setDriveCapacity, bool addCylinders);

    const PartitionExtentCollection& getExtents() const noexcept { return mChildren; }

private:
    std::shared_ptr<BlockDevice> mDevice;
    PartitionExtentCollection mChildren;
};

} // namespace Tovra::Disk
