// A GUID-partitioned disk: protective MBR, primary header and entries, the
// partition container, alternate entries and alternate header, in block
// order.
#pragma once

#include "Disk/PartitionNode/Gpt/PartitionNodeGptMetadata.h"
#include "Disk/PartitionNode/PartitionExtentCollection.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Utilities/Properties/PropertySet.h"

#include <vector>

namespace Tovra::Disk {

class PartitionNodeBootRecord;
class PartitionNodeDisk;
class PartitionNodeGptPartitionContainer;

class PartitionNodeGptDisk : public PartitionNode {
public:
    // Writes a new GPT on the device: zeroed first track, protective MBR
    // (with the 446 bytes of bootCode when given), both headers and arrays.
    PartitionNodeGptDisk(const std::shared_ptr<BlockDevice>& device, std::uint32_t entryCount,
                         const Utilities::UUID& diskGuid, const std::uint8_t* bootCode);
    // A GPT that passed the checks, from the blocks read; nothing written.
    PartitionNodeGptDisk(const std::shared_ptr<BlockDevice>& device, const std::uint8_t* blocks01,
                         const std::uint8_t* entries, const std::uint8_t* alternateBlock);
    ~PartitionNodeGptDisk() override;

    // The GPT of the disk node, or none. A damaged primary header or entry
    // array is no GPT; a damaged backup is rebuilt from the primary in memory
    // only (the class log says so); nothing is written.
    static std::shared_ptr<PartitionNodeGptDisk> load(PartitionNodeDisk& disk, bool checkAlternateCrc);

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    bool setRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format) override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    bool isContainer() const override;
    std::uint64_t getChildCount() const override;
    PartitionNodePtr getChild(std::uint64_t index) const override;
    // The disk GUID.
    std::string getUniqueId() const override;
    bool doAcceptPre(PartitionNodeVisitor& visitor) override;
    void doAcceptPost(PartitionNodeVisitor& visitor) override;

    bool updateNativeDiskLayout();
    // A GUID of the description goes into both headers, which are written.
    bool applyDiskFormatProperties(const Utilities::PropertySet& description);
    bool hasAppleHfsPartition() const;

    const std::shared_ptr<PartitionNodeGptHeader>& getPrimaryHeader() const noexcept { return mUpdate.primaryHeader; }
    const std::shared_ptr<PartitionNodeGptRecord>& getPrimaryRecord() const noexcept { return mUpdate.primaryRecord; }
    const PartitionNodeGptDiskUpdate& getUpdate() const noexcept { return mUpdate; }
    const std::shared_ptr<PartitionNodeGptPartitionContainer>& getContainer() const noexcept { return mContainer; }

private:
    static std::shared_ptr<PartitionNodeGptDisk> loadFromPrimary(PartitionNodeDisk& disk,
                                                                 const std::vector<std::uint8_t>& blocks01,
                                                                 const std::vector<std::uint8_t>& entries,
                                                                 std::uint64_t arrayBlocks, bool checkAlternateCrc);

    std::shared_ptr<BlockDevice> mDevice;
    PartitionNodeGptDiskUpdate mUpdate;
    std::shared_ptr<PartitionNodeBootRecord> mProtectiveMbr;
    std::shared_ptr<PartitionNodeGptPartitionContainer> mContainer;
    PartitionExtentCollection mChildren;
};

} // namespace Tovra::Disk
