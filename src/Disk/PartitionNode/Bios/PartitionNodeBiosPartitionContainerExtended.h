// The area of an extended partition behind its first extended boot record:
// that record's logical partition and, beside it, one nested BIOS disk node
// for every further link of the chain.
#pragma once

#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainer.h"

#include <vector>

namespace Tovra::Disk {

// Links beyond this many end the walk of a chain.
inline constexpr std::size_t kMaxExtendedChainLinks = 1024;

class PartitionNodeBiosPartitionContainerExtended : public PartitionNodeBiosPartitionContainer {
public:
    // Walks the chain of extended boot records. A link that leads back to a
    // record already met, one that cannot be placed and links beyond
    // kMaxExtendedChainLinks end the walk with a load error.
    PartitionNodeBiosPartitionContainerExtended(const std::shared_ptr<BlockDevice>& extent, std::int64_t lbaBase,
                                                const BootRecordPtr& bootRecord, std::uint64_t level, bool lbaOnly);
    ~PartitionNodeBiosPartitionContainerExtended() override;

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

    const std::vector<std::shared_ptr<PartitionNodeBiosDisk>>& getChain() const noexcept { return mChain; }
    const BiosPartitionPtr& getLogicalPartition() const noexcept { return mLogical; }

private:
    void walkChain();

    std::uint64_t mLevel;
    BootRecordPtr mBootRecord;
    bool mLbaOnly;
    BiosPartitionPtr mLogical;
    std::vector<std::shared_ptr<PartitionNodeBiosDisk>> mChain;
};

} // namespace Tovra::Disk
