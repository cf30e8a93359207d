// One dynamic volume: simple, spanned, striped, mirrored or RAID-5, as a
// device over its components' devices as they stood when it was made.
#pragma once

#include "Disk/DynamicDisk/DynamicDiskDatabaseEntity.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {

class PartitionNodeDynamicDiskComponent;

class PartitionNodeDynamicDiskVolume : public PartitionNode {
public:
    enum class Layout : std::int32_t { Raid = 0, Mirror = 1, Spanned = 2, Striped = 3, Simple = 4 };

    PartitionNodeDynamicDiskVolume(const std::shared_ptr<BlockDevice>& device,
                                   std::shared_ptr<DynamicDiskVolume> record, std::string name, Layout layout);
    ~PartitionNodeDynamicDiskVolume() override;

    using ComponentList = std::vector<std::shared_ptr<PartitionNodeDynamicDiskComponent>>;

    // None without components, for RAID-5 over an unstriped component or
    // one column, or for mirrors of unequal size. A mirror reads from its
    // complete components when it has any.
    static std::shared_ptr<PartitionNodeDynamicDiskVolume> make(const std::shared_ptr<DynamicDiskVolume>& volume,
                                                                const std::string& name,
                                                                const ComponentList& components);
    // Whether a volume over these components reads without reaching a
    // partition that is not present: one complete component, or a mirror
    // with at least one.
    static bool isReadable(const ComponentList& components);

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    // Size, drive hint, layout word and name.
    std::string getDescription() const override;
    std::u16string getName() const override { return std::u16string(mName.begin(), mName.end()); }
    std::shared_ptr<BlockDevice> getBlockDevice() const override { return mDevice; }
    void setBlockDevice(const std::shared_ptr<BlockDevice>& device) override { mDevice = device; }

    const std::shared_ptr<DynamicDiskVolume>& getRecord() const noexcept { return mRecord; }
    std::int32_t getObjectId() const noexcept { return static_cast<std::int32_t>(mRecord->getId()); }
    Layout getLayout() const noexcept { return mLayout; }

private:
    std::shared_ptr<BlockDevice> mDevice;
    std::shared_ptr<DynamicDiskVolume> mRecord;
    std::string mName;
    Layout mLayout;
};

} // namespace Tovra::Disk
