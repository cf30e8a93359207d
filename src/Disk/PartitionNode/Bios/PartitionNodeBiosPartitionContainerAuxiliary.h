// The area of one link of the extended chain behind its extended boot
// record: that record's logical partition and nothing else.
#pragma once

#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainer.h"

namespace Tovra::Disk {

class PartitionNodeBiosPartitionContainerAuxiliary : public PartitionNodeBiosPartitionContainer {
public:
    PartitionNodeBiosPartitionContainerAuxiliary(const std::shared_ptr<BlockDevice>& extent, std::int64_t lbaBase,
                                                 const BootRecordPtr& bootRecord, std::uint64_t level, bool lbaOnly);
    ~PartitionNodeBiosPartitionContainerAuxiliary() override;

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

    const BiosPartitionPtr& getLogicalPartition() const noexcept { return mLogical; }

private:
    bool mLbaOnly;
    std::uint64_t mLevel;
    BootRecordPtr mBootRecord;
    BiosPartitionPtr mLogical;
};

} // namespace Tovra::Disk
