// The area of a disk behind its master boot record: four slots, each a
// primary or an extended partition, and reserved areas of other schemes.
#pragma once

#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainer.h"

#include <array>
#include <vector>

namespace Tovra::Disk {

class PartitionNodeBiosPartitionContainerMaster : public PartitionNodeBiosPartitionContainer {
public:
    // Loads the reserved areas, then the slots.
    PartitionNodeBiosPartitionContainerMaster(const std::shared_ptr<BlockDevice>& extent, std::int64_t lbaBase,
                                              const BootRecordPtr& bootRecord, std::uint64_t level);
    ~PartitionNodeBiosPartitionContainerMaster() override;

    // The disk signature as 8 hexadecimal digits, blank-padded.
    std::string getUniqueId() const override;
    // e in the BIOS disk node's blocks.
    bool canSetFinish(std::int64_t newFinish) const override;
    bool doAcceptPre(PartitionNodeVisitor& visitor) override;
    void doAcceptPost(PartitionNodeVisitor& visitor) override;
    PartitionNodePtr doAddChild(std::int64_t start, std::int64_t count, PartitionNodeRole role,
                                PartitionNodeFormat format, bool useGivenSlot, std::uint64_t slot) override;
    void doDeleteChild(std::uint64_t index) override;

    BootRecordPtr getBootRecord() const override;
    std::uint64_t getNestingLevel() const override;
    std::uint64_t getSlotCount() const override;
    BiosPartitionPtr findSlotNode(std::uint64_t index) const override;
    std::shared_ptr<PartitionNodeBiosDisk> createDiskNode(std::int64_t start, std::int64_t count,
                                                          const BootRecordPtr& record, std::uint64_t slot) override;
    std::shared_ptr<PartitionNodeBiosDisk> loadDiskNode(std::int64_t start, std::int64_t count,
                                                        const BootRecordPtr& record, std::uint64_t slot,
                                                        const std::uint8_t* sector) override;
    void setSlotNode(const BiosPartitionPtr& node, std::uint64_t slot) override;
    bool isLbaOnly() const override;

    void loadReservedAreas();
    bool insertReservedNode(const PartitionNodePtr& node);
    // Fits the container to n blocks when it ends in free space, never
    // cutting a partition; the count set.
    std::int64_t adjustBlockCount(std::int64_t n);
    const BiosPartitionPtr& getSlotNode(std::uint64_t slot) const { return mSlots.at(slot); }

protected:
    bool isReservedNode(const PartitionNode& node) const override;

private:
    BootRecordPtr mBootRecord;
    std::uint64_t mLevel;
    std::array<BiosPartitionPtr, 4> mSlots;
    std::vector<PartitionNodePtr> mReserved;
};

} // namespace Tovra::Disk
