// The usable area of a GPT disk: the GPT partitions, reserved nodes and the
// free space between them; every change of a child rewrites the entries.
#pragma once

#include "Disk/PartitionNode/Gpt/PartitionNodeGptMetadata.h"
#include "Disk/PartitionNode/PartitionExtentCollection.h"
#include "Disk/PartitionNode/PartitionLoadErrors.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <vector>

namespace Tovra::Disk {

class PartitionNodeGptPartition;

class PartitionNodeGptPartitionContainer : public PartitionNode, public PartitionLoadErrors {
public:
    // Loads the reserved partitions, then the entries. An entry that
    // overlaps an earlier partition, or whose last block lies before its
    // first, is not loaded and is reported as a load error.
    PartitionNodeGptPartitionContainer(const std::shared_ptr<BlockDevice>& device,
                                       const PartitionNodeGptDiskUpdate& update);
    ~PartitionNodeGptPartitionContainer() override;

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    bool setRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format) override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    bool isContainer() const override;
    std::uint64_t getChildCount() const override;
    PartitionNodePtr getChild(std::uint64_t index) const override;
    bool doAcceptPre(PartitionNodeVisitor& visitor) override;
    void doAcceptPost(PartitionNodeVisitor& visitor) override;
    PartitionNodePtr doAddChild(std::int64_t start, std::int64_t count, PartitionNodeRole role,
                                PartitionNodeFormat format, bool useGivenSlot, std::uint64_t slot) override;
    bool prepareDeleteChild(std::uint64_t index) override;
    void doDeleteChild(std::uint64_t index) override;
    bool doMoveChild(std::uint64_t index, std::int64_t newStart, bool keepEnd) override;
    bool doTruncateChild(std::uint64_t index, std::int64_t newCount) override;
    bool doExpandChild(std::uint64_t index, std::int64_t newCount) override;

    void loadReservedPartitions();
    void loadPartitions();
    // Reserved nodes go in through here; they stay out of the partition list.
    bool insertNode(const PartitionNodePtr& node);
    const std::shared_ptr<PartitionNodeGptRecord>& getPrimaryRecord() const noexcept { return mUpdate.primaryRecord; }
    bool getSlotBlockRange(const GptRecord& record, std::uint64_t slot, std::int64_t& start, std::int64_t& count);
    std::shared_ptr<PartitionNodeGptPartition> makePartitionFromSlot(const PartitionNodeGptDiskUpdate& update,
                                                                     std::uint64_t slot);
    std::shared_ptr<PartitionNodeGptPartition> getGptPartition(std::uint64_t index) const;
    std::shared_ptr<PartitionNodeGptPartition> createPartitionInSlot(const PartitionNodeGptDiskUpdate& update,
                                                                     std::uint64_t slot, std::int64_t start,
                                                                     std::int64_t count, PartitionNodeRole role,
                                                                     PartitionNodeFormat format);
    const PartitionExtentCollection& getExtents() const noexcept { return mChildren; }
    const std::vector<std::shared_ptr<PartitionNodeGptPartition>>& getGptPartitions() const noexcept
    {
        return mPartitions;
    }

private:
    template <typename Step>
    bool changeChild(std::uint64_t index, Step step);

    std::shared_ptr<BlockDevice> mDevice;
    PartitionNodeGptDiskUpdate mUpdate;
    PartitionExtentCollection mChildren;
    std::vector<std::shared_ptr<PartitionNodeGptPartition>> mPartitions;
    std::vector<PartitionNodePtr> mReserved;
};

} // namespace Tovra::Disk
