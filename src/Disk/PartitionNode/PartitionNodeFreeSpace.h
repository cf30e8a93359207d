// An unallocated range; the extent collection puts one in every gap.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"

namespace Tovra::Disk {

class BlockDeviceSingleExtent;

class PartitionNodeFreeSpace : public PartitionNode {
public:
    PartitionNodeFreeSpace(const std::shared_ptr<BlockDevice>& parent, std::int64_t start, std::int64_t count);
    ~PartitionNodeFreeSpace() override;

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    PartitionNodePtr createCopy() const override;
    // Free space always gives way, and merges with free space.
    bool canSetStart(std::int64_t newStart) const override;
    bool canSetFinish(std::int64_t newFinish) const override;
    bool canRemove() const override;
    bool isUnallocated() const override;
    bool canMergeWith(const PartitionNode& other) const override;
    void doAccept(PartitionNodeVisitor& visitor) override;

private:
    std::shared_ptr<BlockDeviceSingleExtent> mDevice;
};

} // namespace Tovra::Disk
