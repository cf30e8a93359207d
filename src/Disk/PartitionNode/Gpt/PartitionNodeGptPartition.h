// The partition of one GPT entry; every change writes the disk's GPT back.
#pragma once

#include "Disk/PartitionNode/Gpt/PartitionNodeGptMetadata.h"
#include "Disk/PartitionNode/PartitionNode.h"

namespace Tovra::Disk {

class PartitionNodeGptPartition : public PartitionNode {
public:
    PartitionNodeGptPartition(const std::shared_ptr<BlockDevice>& device, const PartitionNodeGptDiskUpdate& update,
                              std::uint64_t slotIndex);
    ~PartitionNodeGptPartition() override;

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    bool setRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format) override;
    std::string getDescription() const override;
    bool hasPrimarySlot() const override;
    std::uint64_t getSlotNumber() const override;
    std::string getUniqueId() const override;
    std::u16string getName() const override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    void setBlockDevice(const std::shared_ptr<BlockDevice>& device) override;
    void doAccept(PartitionNodeVisitor& visitor) override;
    void doSetName(const std::u16string& name) override;

    const std::shared_ptr<PartitionNodeGptRecord>& getRecord() const noexcept { return mUpdate.primaryRecord; }
    std::uint64_t getSlotIndex() const noexcept { return mSlotIndex; }
    Utilities::UUID getPartitionTypeGuid() const;
    void setPartitionTypeGuid(const Utilities::UUID& type);
    // The whole entry from the node's current device.
    void updateGptRecord(const Utilities::UUID& type, const Utilities::UUID& unique, std::uint64_t attributes,
                         const std::u16string& name);
    // First and last block from the node's current device.
    void updateExtent();
    void deleteFromBootRecord();

private:
    std::shared_ptr<BlockDevice> mDevice;
    PartitionNodeGptDiskUpdate mUpdate;
    std::uint64_t mSlotIndex;
};

} // namespace Tovra::Disk
