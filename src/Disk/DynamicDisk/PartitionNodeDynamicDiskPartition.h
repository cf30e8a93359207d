// One partition of a dynamic disk: a window of its disk's data area.
#pragma once

#include "Disk/DynamicDisk/DynamicDiskDatabaseEntity.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <memory>

namespace Tovra::Disk {

class PartitionNodeDynamicDiskPartition : public PartitionNode {
public:
    PartitionNodeDynamicDiskPartition(const std::shared_ptr<BlockDevice>& device,
                                      std::shared_ptr<DynamicDiskPartition> record);
    ~PartitionNodeDynamicDiskPartition() override;

    PartitionNodeRole getRole() const override { return PartitionNodeRole::Partition; }
    PartitionNodeFormat getFormat() const override { return PartitionNodeFormat::Unknown; }
    std::shared_ptr<BlockDevice> getBlockDevice() const override { return mDevice; }
    void doAccept(PartitionNodeVisitor& visitor) override;

    const std::shared_ptr<DynamicDiskPartition>& getRecord() const noexcept { return mRecord; }
    std::int32_t getObjectId() const noexcept { return static_cast<std::int32_t>(mRecord->getId()); }
    std::int32_t getDiskObjectId() const noexcept { return static_cast<std::int32_t>(mRecord->getDiskId()); }
    std::int32_t getParentComponentId() const noexcept
    {
        return static_cast<std::int32_t>(mRecord->getComponentId());
    }
    std::uint64_t getVolumeOffset() const noexcept { return mRecord->getVolumeOffset(); }
    std::uint64_t getColumnIndex() const noexcept { return mRecord->getIndex(); }

private:
    std::shared_ptr<BlockDevice> mDevice;
    std::shared_ptr<DynamicDiskPartition> mRecord;
};

} // namespace Tovra::Disk
