// A disk with a filesystem from block 0 and no partition table: one volume
// over the whole disk.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"

namespace Tovra::Disk {

class PartitionNodeGeneric;

class PartitionNodeBiosSuperdiskDisk : public PartitionNode {
public:
    explicit PartitionNodeBiosSuperdiskDisk(const std::shared_ptr<BlockDevice>& extent);
    ~PartitionNodeBiosSuperdiskDisk() override;

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    bool setRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format) override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    bool isContainer() const override;
    std::uint64_t getChildCount() const override;
    // The volume, whatever the index.
    PartitionNodePtr getChild(std::uint64_t index) const override;
    bool doAcceptPre(PartitionNodeVisitor& visitor) override;
    void doAcceptPost(PartitionNodeVisitor& visitor) override;

private:
    std::shared_ptr<BlockDevice> mDevice;
    std::shared_ptr<PartitionNodeGeneric> mVolume;
};

} // namespace Tovra::Disk
