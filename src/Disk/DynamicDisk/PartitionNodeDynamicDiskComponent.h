// One component of a dynamic volume: its partitions as one device, a
// single partition, columns striped, or partitions one after the other.
// Partitions not added yet are placeholders ("Medium not present").
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/DynamicDisk/DynamicDiskDatabaseEntity.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <memory>
#include <vector>

namespace Tovra::Disk {

class PartitionNodeDynamicDiskPartition;

class PartitionNodeDynamicDiskComponent : public PartitionNode {
public:
    PartitionNodeDynamicDiskComponent(const std::shared_ptr<BlockDevice>& device, BlockDeviceRefList members,
                                      std::shared_ptr<DynamicDiskComponent> record, bool spanned);
    ~PartitionNodeDynamicDiskComponent() override;

    // None when the partitions (all of the component's, in database order)
    // do not fit the component.
    static std::shared_ptr<PartitionNodeDynamicDiskComponent> make(
        const std::shared_ptr<DynamicDiskComponent>& component,
        const std::vector<std::shared_ptr<DynamicDiskPartition>>& partitions, std::uint64_t bytesPerBlock);

    PartitionNodeRole getRole() const override { return PartitionNodeRole::VolumeComponent; }
    PartitionNodeFormat getFormat() const override { return PartitionNodeFormat::Unknown; }
    std::shared_ptr<BlockDevice> getBlockDevice() const override { return mDevice; }
    void doAccept(PartitionNodeVisitor& visitor) override;

    // Each builds a new device; holders of the old one keep it.
    void addPartition(const std::shared_ptr<PartitionNodeDynamicDiskPartition>& partition);
    void removePartition(const std::shared_ptr<PartitionNodeDynamicDiskPartition>& partition);

    const std::shared_ptr<DynamicDiskComponent>& getRecord() const noexcept { return mRecord; }
    std::int32_t getObjectId() const noexcept { return static_cast<std::int32_t>(mRecord->getId()); }
    std::int32_t getParentVolumeId() const noexcept { return static_cast<std::int32_t>(mRecord->getVolumeId()); }
    std::uint64_t getStripeSize() const noexcept { return mRecord->getStripeSize(); }
    std::uint64_t getColumnCount() const noexcept { return mRecord->getColumnCount(); }
    bool isStriped() const noexcept { return getStripeSize() != 0; }
    bool isSpanned() const noexcept { return mSpanned; }
    std::size_t getPartitionCount() const noexcept { return mPartitions.size(); }
    // Every partition in place: no read reaches a placeholder.
    bool isComplete() const;

private:
    // The member slot of the partition, or the slot count.
    std::size_t slotOf(const PartitionNodeDynamicDiskPartition& partition) const;
    void rebuild();

    std::shared_ptr<BlockDevice> mDevice;
    BlockDeviceRefList mMembers;
    std::shared_ptr<DynamicDiskComponent> mRecord;
    std::vector<std::shared_ptr<PartitionNodeDynamicDiskPartition>> mPartitions;
    bool mSpanned;
};

} // namespace Tovra::Disk
