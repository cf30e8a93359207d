// A partition of the BIOS scheme: it lives in one entry (slot) of a boot
// record, which it rewrites and flushes whenever it changes.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"

namespace Tovra::Disk {

class PartitionNodeBootRecord;

class PartitionNodeBiosPartition : public PartitionNode {
public:
    // Stores the four; nothing is read or written. level: 0 for a BIOS disk,
    // 1 for a partition of the master boot record, more below.
    PartitionNodeBiosPartition(const std::shared_ptr<BlockDevice>& device,
                               const std::shared_ptr<PartitionNodeBootRecord>& bootRecord, std::uint64_t slotIndex,
                               std::uint64_t level);
    ~PartitionNodeBiosPartition() override;

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    bool setRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format) override;
    std::string getDescription() const override;
    bool isHidden() const override;
    bool isActive() const override;
    bool hasPrimarySlot() const override;
    std::uint64_t getSlotNumber() const override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    void setBlockDevice(const std::shared_ptr<BlockDevice>& device) override;
    bool doAcceptPre(PartitionNodeVisitor& visitor) override;
    void doAcceptPost(PartitionNodeVisitor& visitor) override;
    void doAccept(PartitionNodeVisitor& visitor) override;
    bool doHide() override;
    void doUnHide() override;
    bool doActivate() override;
    void doDeActivate() override;

    virtual bool prepareForDeletion();
    // Asked before the container shrinks the partition to newCount blocks.
    virtual bool prepareForTruncate(std::int64_t newCount);
    // Told after the container grew the partition to newCount blocks.
    virtual void expandTo(std::int64_t newCount);

    const std::shared_ptr<PartitionNodeBootRecord>& getBootRecord() const noexcept { return mBootRecord; }
    std::uint64_t getSlotIndex() const noexcept { return mSlotIndex; }
    std::uint64_t getLevel() const noexcept { return mLevel; }

    std::uint8_t getSystemId() const;
    void setSystemId(std::uint8_t id);
    // The partition's last block lies beyond cylinder 1023.
    bool needsExInt13() const;
    std::uint8_t makeSystemId(PartitionNodeRole role, PartitionNodeFormat format, bool hidden) const;
    void deleteFromBootRecord();
    // Rewrites the entry from the current extent: first block base + start,
    // the device's block count. A range beyond what an entry holds (32 bits)
    // is refused with ERROR_PARTITION_BEYOND_MBR_LIMIT, nothing written.
    void updateBootRecord(std::uint8_t systemId, std::int64_t baseBlock);
    // The entry moves to another record (the old one is the caller's to clear).
    void switchBootRecord(const std::shared_ptr<PartitionNodeBootRecord>& record, std::int64_t baseBlock);

private:
    std::shared_ptr<BlockDevice> mDevice;
    std::shared_ptr<PartitionNodeBootRecord> mBootRecord;
    std::uint64_t mSlotIndex;
    std::uint64_t mLevel;
};

// Whether an MBR entry can hold the range.
bool fitsMbrEntry(std::int64_t firstBlock, std::int64_t blockCount) noexcept;

} // namespace Tovra::Disk
