// The GPT metadata in the partition graph: a header block, an entry array,
// and the update that writes all four areas of a disk together.
#pragma once

#include "Disk/PartitionNode/GptTable/GptHeader.h"
#include "Disk/PartitionNode/GptTable/GptRecord.h"
#include "Disk/PartitionNode/PartitionNode.h"

namespace Tovra::Disk {

class BlockDeviceSingleExtent;

class PartitionNodeGptHeader : public PartitionNode, public GptHeader {
public:
    // A new header at lba with the entry count and disk GUID; nothing written.
    PartitionNodeGptHeader(const std::shared_ptr<BlockDevice>& device, std::uint64_t lba, std::uint32_t entryCount,
                           const Utilities::UUID& diskGuid);
    // The header image read from lba; unlinked.
    PartitionNodeGptHeader(const std::shared_ptr<BlockDevice>& device, std::uint64_t lba, const std::uint8_t* image);
    // The alternate copy of primary at lba: new, or read from image (null
    // for new); linked both ways.
    PartitionNodeGptHeader(const std::shared_ptr<BlockDevice>& device, std::uint64_t lba, const std::uint8_t* image,
                           PartitionNodeGptHeader& primary);
    ~PartitionNodeGptHeader() override;

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    void callbackOnMetaDataBlocks(BlockRangeCallback& callback) override;
    void doAccept(PartitionNodeVisitor& visitor) override;
    // One block of zeros over the header.
    void doUnformat() override;

    // The header with a fresh CRC, zero-padded to its block.
    void flush();

private:
    std::shared_ptr<BlockDeviceSingleExtent> mDevice;
};

class PartitionNodeGptRecord : public PartitionNode, public GptRecord {
public:
    // A zeroed array of entryCount entries at lba, written at once.
    PartitionNodeGptRecord(const std::shared_ptr<BlockDevice>& device, std::uint32_t entryCount, std::uint64_t lba);
    // The entries read from lba; nothing written.
    PartitionNodeGptRecord(const std::shared_ptr<BlockDevice>& device, std::uint32_t entryCount, std::uint64_t lba,
                           const std::uint8_t* entries);
    // The alternate array at lba, sharing the primary's entries.
    PartitionNodeGptRecord(const std::shared_ptr<BlockDevice>& device, std::uint64_t lba,
                           const PartitionNodeGptRecord& primary, bool writeNow);
    ~PartitionNodeGptRecord() override;

    using GptRecord::getName;
    using GptRecord::setName;
    using PartitionNode::getName;
    using PartitionNode::setName;

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    void callbackOnMetaDataBlocks(BlockRangeCallback& callback) override;
    void doAccept(PartitionNodeVisitor& visitor) override;

    // The entries, zero-padded to the end of the last block.
    void flush();

private:
    std::shared_ptr<BlockDeviceSingleExtent> mDevice;
};

// Blocks of an array of count entries.
std::uint64_t gptEntryArrayBlocks(std::uint64_t count, std::uint64_t bytesPerBlock);

struct PartitionNodeGptDiskUpdate {
    std::shared_ptr<PartitionNodeGptHeader> primaryHeader;
    std::shared_ptr<PartitionNodeGptHeader> alternateHeader;
    std::shared_ptr<PartitionNodeGptRecord> primaryRecord;
    std::shared_ptr<PartitionNodeGptRecord> alternateRecord;

    // Entry-array CRC into both headers, then primary header, primary array,
    // alternate header, alternate array.
    void flush() const;
};

} // namespace Tovra::Disk
