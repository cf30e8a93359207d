// A boot record (master or extended) in the partition graph: a leaf over
// its one block that keeps the sector in memory until flushed.
#pragma once

#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Disk/PartitionNode/PartitionNode.h"

namespace Tovra::Disk {

class BlockDeviceSingleExtent;

class PartitionNodeBootRecord : public PartitionNode, public BiosBootRecord {
public:
    // A new record (zero, with the signature) at the block of the device.
    PartitionNodeBootRecord(const std::shared_ptr<BlockDevice>& device, std::uint64_t block, bool isMaster,
                            std::uint64_t slotCount);
    // The record read from that block.
    PartitionNodeBootRecord(const std::shared_ptr<BlockDevice>& device, std::uint64_t block, bool isMaster,
                            std::uint64_t slotCount, const std::uint8_t* sector);
    ~PartitionNodeBootRecord() override;

    using BiosBootRecord::isActive;
    using PartitionNode::isActive;

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    void callbackOnMetaDataBlocks(BlockRangeCallback& callback) override;
    void doAccept(PartitionNodeVisitor& visitor) override;
    // A master record's block becomes zeros; nothing for an extended one.
    void doUnformat() override;

    // The sector, zero-padded to one block, to its block.
    void flush();

private:
    std::shared_ptr<BlockDeviceSingleExtent> mDevice;
};

} // namespace Tovra::Disk
