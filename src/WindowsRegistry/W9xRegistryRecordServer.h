// Key records inside the 9x data blocks: lookup by index, creation in the free
// space of a block, growth, freeing and compaction.
#pragma once

#include "WindowsRegistry/W9xRegistryDataBlockServer.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Tovra::WindowsRegistry {

class W9xRegistryRecord {
public:
    W9xRegistryRecord(W9xRegistryDataBlockRef block, std::uint32_t offset) : block_(std::move(block)), offset_(offset)
    {
    }

    std::uint16_t getBlockNumber() const { return block_->getNumber(); }
    const W9xRegistryDataBlockRef& getBlock() const { return block_; }
    std::uint32_t getOffset() const { return offset_; }
    const std::uint8_t* getBytes() const { return block_->getBytes() + offset_; }
    std::uint8_t* getBytesForWrite() { return block_->getBytesForWrite() + offset_; }
    // Bytes from the record's start to the end of its block.
    std::uint32_t getRoom() const { return block_->getSize() - offset_; }
    std::uint32_t field(std::uint32_t at) const;
    std::uint16_t field16(std::uint32_t at) const;
    void setField(std::uint32_t at, std::uint32_t value);
    void setField16(std::uint32_t at, std::uint16_t value);

    void reset(W9xRegistryDataBlockRef block, std::uint32_t offset)
    {
        block_ = std::move(block);
        offset_ = offset;
    }

private:
    W9xRegistryDataBlockRef block_;
    std::uint32_t offset_;
};

using W9xRegistryRecordRef = std::shared_ptr<W9xRegistryRecord>;

class W9xRegistryRecordServer {
public:
    W9xRegistryRecordServer(W9xRegistryDataBlockServer& dataBlockServer, bool readOnly);

    W9xRegistryRecordRef getRecord(std::uint32_t index);
    bool findRecord(std::uint32_t index, W9xRegistryRecord& record);
    W9xRegistryRecordRef allocateRecord(std::uint32_t capacity, const W9xRegistryDataBlockRef& preferred);
    // 0xFFFF stands for the last block.
    W9xRegistryRecordRef allocateRecord(std::uint32_t capacity, std::uint16_t blockNumber);
    W9xRegistryRecordRef createRecordInBlock(const W9xRegistryDataBlockRef& block, std::uint32_t capacity);
    W9xRegistryRecordRef enlargeRecord(const W9xRegistryRecordRef& record, std::uint32_t capacity, bool& moved);
    void freeRecord(std::uint32_t index);
    void defragmentDataBlock(const W9xRegistryDataBlockRef& block);

private:
    W9xRegistryRecordRef createInOtherBlocks(std::uint32_t capacity, std::uint16_t skip);

    std::map<std::uint32_t, std::weak_ptr<W9xRegistryRecord>> recordCache_;
    W9xRegistryDataBlockServer& dataBlockServer_;
    bool readOnly_;
};

} // namespace Tovra::WindowsRegistry
