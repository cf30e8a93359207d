// The three nodes of a dynamic disk's reserved areas: the private header
// sector, the database area with its database, and the data area, which
// holds the disk's dynamic partitions.
#pragma once

#include "Disk/PartitionNode/PartitionExtentCollection.h"
#include "Disk/PartitionNode/PartitionLoadErrors.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/DynamicDisk/DynamicDiskPrivateHeader.h"

#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {

class DynamicDiskDatabase;

class PartitionNodeDynamicDiskHeader : public PartitionNode, public DynamicDiskHeader {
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
    // The header sector.
    void callbackOnMetaDataBlocks(BlockRangeCallback& callback) override;
    void doAccept(PartitionNodeVisitor& visitor) override;
    // Zeros over the header sector; the rest of the database stays.
    void doUnformat() override;

    const DynamicDiskHeaderFields& getFields() const noexcept { return mFields; }

private:
    std::shared_ptr<BlockDevice> mDevice;
    DynamicDiskHeaderFields mFields;
};

class PartitionNodeDynamicDiskDatabase : public PartitionNode {
public:
    PartitionNodeDynamicDiskDatabase(const std::shared_ptr<BlockDevice>& device,
                                     std::shared_ptr<DynamicDiskDatabase> database);
    ~PartitionNodeDynamicDiskDatabase() override;

    // The node of a database area that has a table of contents in one of
    // its blocks 1 to n, with its database; none otherwise.
    static std::shared_ptr<PartitionNodeDynamicDiskDatabase> load(const std::shared_ptr<BlockDevice>& device,
                                                                  std::uint64_t searchCount);

    PartitionNodeRole getRole() const override { return PartitionNodeRole::VolumeManagement; }
    PartitionNodeFormat getFormat() const override { return PartitionNodeFormat::DynamicDiskDatabase; }
    std::shared_ptr<BlockDevice> getBlockDevice() const override { return mDevice; }
    // The whole area.
    void callbackOnMetaDataBlocks(BlockRangeCallback& callback) override;
    void doAccept(PartitionNodeVisitor& visitor) override;

    const std::shared_ptr<DynamicDiskDatabase>& getDatabase() const noexcept { return mDatabase; }

private:
    std::shared_ptr<BlockDevice> mDevice;
    std::shared_ptr<DynamicDiskDatabase> mDatabase;
};

// Its load errors name the volumes with a part here that are not read.
class PartitionNodeDynamicDiskData : public PartitionNode, public PartitionLoadErrors {
public:
    PartitionNodeDynamicDiskData(const std::shared_ptr<BlockDevice>& device, const std::string& diskId);
    ~PartitionNodeDynamicDiskData() override;

    PartitionNodeRole getRole() const override { return PartitionNodeRole::VolumeContainerDataArea; }
    PartitionNodeFormat getFormat() const override { return PartitionNodeFormat::DynamicDiskData; }
    std::shared_ptr<BlockDevice> getBlockDevice() const override { return mDevice; }
    bool isContainer() const override { return true; }
    // The partitions and the free space between them, in block order.
    std::uint64_t getChildCount() const override { return mExtents.getNodeCount(); }
    PartitionNodePtr getChild(std::uint64_t index) const override { return mExtents.getNode(index); }
    // The disk id.
    std::u16string getName() const override { return std::u16string(mDiskId.begin(), mDiskId.end()); }
    bool doAcceptPre(PartitionNodeVisitor& visitor) override;
    void doAcceptPost(PartitionNodeVisitor& visitor) override;

    const std::string& getDiskId() const noexcept { return mDiskId; }

    // Places a partition whose device is a window of the area; false (and
    // not placed) where it overlaps another partition.
    bool insertPartition(const PartitionNodePtr& partition);
    std::size_t getPartitionCount() const noexcept { return mPartitions.size(); }
    const PartitionNodePtr& getPartition(std::size_t index) const { return mPartitions[index]; }
    // Keeps (once) the text saying that a volume with a part here lacks a
    // disk of its group; it is a load error too.
    void noteVolumeMissingDisk(const std::string& text);
    const std::vector<std::string>& getVolumesMissingDisks() const noexcept { return mMissingDisks; }

private:
    std::shared_ptr<BlockDevice> mDevice;
    std::string mDiskId;
    PartitionExtentCollection mExtents;
    std::vector<PartitionNodePtr> mPartitions;
    std::vector<std::string> mMissingDisks;
};

// The texts of the data nodes under root: the volumes with a part on its
// disk that lack another disk of their group.
std::vector<std::string> collectVolumesMissingDisks(const PartitionNode& root);

} // namespace Tovra::Disk
