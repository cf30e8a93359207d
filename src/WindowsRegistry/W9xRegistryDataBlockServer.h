// The RGDB data blocks of a 9x registry file: their positions, blocks read on
// demand and cached, new blocks, and the move after the key-node area grew.
#pragma once

#include "WindowsRegistry/W9xRegistryFile.h"
#include "WindowsRegistry/W9xRegistryHeader.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Tovra::WindowsRegistry {

class W9xRegistryDataBlock {
public:
    W9xRegistryDataBlock(std::vector<std::uint8_t> bytes, std::uint16_t number, bool dirty);

    std::uint16_t getNumber() const { return number_; }
    std::uint32_t getSize() const { return static_cast<std::uint32_t>(bytes_.size()); }
    const std::uint8_t* getBytes() const { return bytes_.data(); }
    std::uint8_t* getBytesForWrite()
    {
        dirty_ = true;
        return bytes_.data();
    }
    bool isDirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint16_t number_;
    bool dirty_;
};

using W9xRegistryDataBlockRef = std::shared_ptr<W9xRegistryDataBlock>;

class W9xRegistryDataBlockServer {
public:
    W9xRegistryDataBlockServer(W9xRegistryFileRef file, W9xRegistryHeader& header);

    std::uint16_t getBlockCount() const;
    std::array<std::uint8_t, 32> getBlockHeader(std::uint16_t number);
    // Never empty; a number beyond the blocks is an internal error.
    W9xRegistryDataBlockRef getBlock(std::uint16_t number);
    // A new block at the end holding one free record of at least minimumRecordLength bytes.
    W9xRegistryDataBlockRef addBlock(std::uint32_t minimumRecordLength);
    void flush();
    void flushUnusedBlocks();
    std::size_t getBlocksInMemory() const { return blockMap_.size(); }
    std::uint32_t getBlockOffset(std::uint16_t number) const;

private:
    W9xRegistryDataBlockRef readBlock(std::uint16_t number);
    void writeBlock(W9xRegistryDataBlock& block, std::uint32_t start);
    void readRgdb(std::uint64_t areaOffset, std::uint64_t length, void* buffer);
    void setStartOffset(std::uint32_t newStart);
    static void checkBlockHeader(const std::uint8_t* header);

    W9xRegistryFileRef file_;
    W9xRegistryHeader& header_;
    std::vector<std::uint32_t> blockOffsets_;
    std::uint32_t startOffset_;
    std::map<std::uint16_t, W9xRegistryDataBlockRef> blockMap_;
    std::uint64_t dataAreaLength_ = 0;
    std::uint64_t getBlockCalls_ = 0;
    std::uint64_t getBlockLimit_ = 256;
};

} // namespace Tovra::WindowsRegistry
