// The three nodes of a dynamic disk's reserved areas: the private header
// sector, the database area and the data area. The volumes inside the data
// area come with the dynamic-disk volume layer, which is not here: the data
// node holds no children yet.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/ReservedPartition/DynamicDiskPrivateHeader.h"

#include <array>
#include <memory>

namespace Tovra::Disk {

class PartitionNodeDynamicDiskHeader : public PartitionNode {
public:
    PartitionNodeDynamicDiskHeader(const std::shared_ptr<BlockDevice>& device, const std::uint8_t* header);
    ~PartitionNodeDynamicDiskHeader() override;

    // The node of block a of the device when it holds a valid private
    // header; none otherwise (also when it cannot be read).
    static std::shared_ptr<PartitionNodeDynamicDiskHeader> load(const std::shared_ptr<BlockDevice>& device,
                                                                std::uint64_t block);

    PartitionNodeRole getRole() const override { return PartitionNodeRole::VolumeManagement; }
    PartitionNodeFormat getFormat() const override { return PartitionNodeFormat::DynamicDiskHeader; }
    std::shared_ptr<BlockDevice> getBlockDevice() const override { return mDevice; }
    void doAccept(PartitionNodeVisitor& visitor) override;

    const DynamicDiskHeaderFields& getFields() const noexcept { return mFields; }

private:
    std::shared_ptr<BlockDevice> mDevice;
    std::array<std::uint8_t, kDynamicDiskHeaderSize> mHeader{};
    DynamicDiskHeaderFields mFields;
};

class PartitionNodeDynamicDiskDatabase : public PartitionNode {
public:
    explicit PartitionNodeDynamicDiskDatabase(const std::shared_ptr<BlockDevice>& device);
    ~PartitionNodeDynamicDiskDatabase() override;

    // The node of a database area that has a table of contents in one of
    // its blocks 1 to n; none otherwise.
    static std::shared_ptr<PartitionNodeDynamicDiskDatabase> load(const std::shared_ptr<BlockDevice>& device,
                                                                  std::uint64_t searchCount);

    PartitionNodeRole getRole() const override { return PartitionNodeRole::VolumeManagement; }
    PartitionNodeFormat getFormat() const override { return PartitionNodeFormat::DynamicDiskDatabase; }
    std::shared_ptr<BlockDevice> getBlockDevice() const override { return mDevice; }
    void doAccept(PartitionNodeVisitor& visitor) override;

private:
    std::shared_ptr<BlockDevice> mDevice;
};

class PartitionNodeDynamicDiskData : public PartitionNode {
public:
    PartitionNodeDynamicDiskData(const std::shared_ptr<BlockDevice>& device, const std::string& diskId);
    ~PartitionNodeDynamicDiskData() override;

    PartitionNodeRole getRole() const override { return PartitionNodeRole::VolumeContainerDataArea; }
    PartitionNodeFormat getFormat() const override { return PartitionNodeFormat::DynamicDiskData; }
    std::shared_ptr<BlockDevice> getBlockDevice() const override { return mDevice; }
    bool isContainer() const override { return true; }
    // The disk id.
    std::u16string getName() const override { return std::u16string(mDiskId.begin(), mDiskId.end()); }
    bool doAcceptPre(PartitionNodeVisitor& visitor) override;
    void doAcceptPost(PartitionNodeVisitor& visitor) override;

    const std::string& getDiskId() const noexcept { return mDiskId; }

private:
    std::shared_ptr<BlockDevice> mDevice;
    std::string mDiskId;
};

} // namespace Tovra::Disk
