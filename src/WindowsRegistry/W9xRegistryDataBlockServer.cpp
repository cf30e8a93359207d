#include "WindowsRegistry/W9xRegistryDataBlockServer.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "WindowsRegistry/W9xRegistryFormat.h"
#include "WindowsRegistry/XRegistryError.h"

#include <algorithm>
#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {
constexpr const char* kClass = "W9xRegistryDataBlockServer";
}

W9xRegistryDataBlock::W9xRegistryDataBlock(std::vector<std::uint8_t> bytes, std::uint16_t number, bool dirty)
    : bytes_(std::move(bytes)), number_(number), dirty_(dirty)
{
}

W9xRegistryDataBlockServer::W9xRegistryDataBlockServer(W9xRegistryFileRef file, W9xRegistryHeader& header)
    : file_(std::move(file)), header_(header), startOffset_(header.getDataBlockOffset())
{
    Core::TraceScope trace(kClass, "W9xRegistryDataBlockServer");
    const std::uint16_t count = header_.getDataBlockCount();
    blockOffsets_.reserve(count);
    for (std::uint16_t n = 0; n < count; ++n) {
        // Block positions are 32-bit: an area that overflows them is damage.
        TOVRA_REGISTRY_CHECK(startOffset_ + dataAreaLength_ <= 0xFFFFFFFFu, "blockOffset fits the file");
        blockOffsets_.push_back(static_cast<std::uint32_t>(dataAreaLength_));
        std::uint8_t head[W9x::kBlockHeaderLength];
        readRgdb(dataAreaLength_, sizeof head, head);
        checkBlockHeader(head);
        dataAreaLength_ += Core::loadLittleEndian32(head + W9x::BlockHeader::size);
    }
}

void W9xRegistryDataBlockServer::checkBlockHeader(const std::uint8_t* header)
{
    TOVRA_REGISTRY_CHECK(std::memcmp(header, W9x::DATA_BLOCK_SIGNATURE, 4) == 0,
                         "header.typeSignature == W9x::DATA_BLOCK_SIGNATURE");
    const std::uint32_t size = Core::loadLittleEndian32(header + W9x::BlockHeader::size);
    TOVRA_REGISTRY_CHECK(size != 0, "header.size != 0");
    // Records begin after the 32-byte header.
    TOVRA_REGISTRY_CHECK(size >= W9x::kBlockHeaderLength, "header.size >= sizeof(header)");
}

std::uint16_t W9xRegistryDataBlockServer::getBlockCount() const
{
    TOVRA_REGISTRY_CHECK(blockOffsets_.size() == header_.getDataBlockCount(),
                         "blockOffsets.size() == registryHeader.getDataBlockCount()");
    return static_cast<std::uint16_t>(blockOffsets_.size());
}

std::uint32_t W9xRegistryDataBlockServer::getBlockOffset(std::uint16_t number) const
{
    TOVRA_REGISTRY_CHECK(number < blockOffsets_.size(), "blockId < blockOffsets.size()");
    return blockOffsets_[number];
}

void W9xRegistryDataBlockServer::readRgdb(std::uint64_t areaOffset, std::uint64_t length, void* buffer)
{
    file_->readAt(startOffset_ + areaOffset, length, buffer);
}

std::array<std::uint8_t, 32> W9xRegistryDataBlockServer::getBlockHeader(std::uint16_t number)
{
    Core::TraceScope trace(kClass, "getBlockHeader");
    std::array<std::uint8_t, 32> head{};
    const auto found = blockMap_.find(number);
    if (found != blockMap_.end())
        std::memcpy(head.data(), found->second->getBytes(), head.size());
    else
        readRgdb(getBlockOffset(number), head.size(), head.data());
    return head;
}

W9xRegistryDataBlockRef W9xRegistryDataBlockServer::readBlock(std::uint16_t number)
{
    const std::uint32_t offset = getBlockOffset(number);
    std::uint8_t head[W9x::kBlockHeaderLength];
    readRgdb(offset, sizeof head, head);
    checkBlockHeader(head);
    const std::uint32_t size = Core::loadLittleEndian32(head + W9x::BlockHeader::size);
    file_->requireWithin(startOffset_ + offset, size);
    std::vector<std::uint8_t> bytes(size);
    readRgdb(offset, size, bytes.data());
    return std::make_shared<W9xRegistryDataBlock>(std::move(bytes), number, false);
}

W9xRegistryDataBlockRef W9xRegistryDataBlockServer::getBlock(std::uint16_t number)
{
    Core::TraceScope trace(kClass, "getBlock");
    W9xRegistryDataBlockRef block;
    const auto found = blockMap_.find(number);
    if (found != blockMap_.end()) {
        block = found->second;
    } else {
        block = readBlock(number);
        blockMap_.emplace(number, block);
    }
    if (++getBlockCalls_ >= getBlockLimit_) {
        flushUnusedBlocks();
        getBlockLimit_ = std::max<std::uint64_t>(256, 4 * blockMap_.size());
        getBlockCalls_ = 0;
    }
    TOVRA_REGISTRY_CHECK(block != nullptr, "block");
    return block;
}

void W9xRegistryDataBlockServer::writeBlock(W9xRegistryDataBlock& block, std::uint32_t start)
{
    file_->writeAt(std::uint64_t{start} + blockOffsets_[block.getNumber()], block.getSize(), block.getBytes());
    block.setDirty(false);
}

W9xRegistryDataBlockRef W9xRegistryDataBlockServer::addBlock(std::uint32_t minimumRecordLength)
{
    Core::TraceScope trace(kClass, "addBlock");
    const std::uint16_t n = getBlockCount();
    TOVRA_REGISTRY_CHECK(n < 0xFFFF, "dataBlockCount < 65535");
    std::uint64_t offset = 0;
    if (n > 0) {
        const auto last = getBlockHeader(static_cast<std::uint16_t>(n - 1));
        offset = std::uint64_t{blockOffsets_[n - 1]} + Core::loadLittleEndian32(last.data() + W9x::BlockHeader::size);
    }
    const std::uint64_t size = ((std::uint64_t{minimumRecordLength} + 31) & ~std::uint64_t{0xFFF}) + 0x1000;
    TOVRA_REGISTRY_CHECK(header_.getDataBlockOffset() + offset + size <= 0xFFFFFFFFu, "block fits the file");
    std::vector<std::uint8_t> bytes(size, 0);
    std::uint8_t* b = bytes.data();
    std::memcpy(b, W9x::DATA_BLOCK_SIGNATURE, 4);
    Core::storeLittleEndian32(b + W9x::BlockHeader::size, static_cast<std::uint32_t>(size));
    Core::storeLittleEndian32(b + W9x::BlockHeader::freeBytes, static_cast<std::uint32_t>(size - 32));
    Core::storeLittleEndian16(b + W9x::BlockHeader::reserved0C, 8);
    Core::storeLittleEndian16(b + W9x::BlockHeader::blockId, n);
    Core::storeLittleEndian32(b + W9x::BlockHeader::lastRecord, 32);
    Core::storeLittleEndian16(b + W9x::BlockHeader::nextRecordId, 0);
    Core::storeLittleEndian32(b + 32 + W9x::Record::recordLength, static_cast<std::uint32_t>(size - 32));
    Core::storeLittleEndian32(b + 32 + W9x::Record::index, W9x::NULL_INDEX);
    Core::storeLittleEndian32(b + 32 + W9x::Record::nextFreeRecord, W9x::NULL_OFFSET);
    auto block = std::make_shared<W9xRegistryDataBlock>(std::move(bytes), n, true);
    dataAreaLength_ = offset + size;
    file_->extendDataLength(dataAreaLength_ + header_.getDataBlockOffset());
    blockOffsets_.push_back(static_cast<std::uint32_t>(offset));
    blockMap_.emplace(n, block);
    header_.setDataBlockCount(static_cast<std::uint16_t>(blockOffsets_.size()));
    return block;
}

void W9xRegistryDataBlockServer::setStartOffset(std::uint32_t newStart)
{
    // Last block first: the blocks only ever move towards the end of the file.
    for (std::size_t n = blockOffsets_.size(); n-- > 0;) {
        const auto number = static_cast<std::uint16_t>(n);
        const auto found = blockMap_.find(number);
        if (found == blockMap_.end()) {
            const auto block = readBlock(number);
            writeBlock(*block, newStart);
        } else {
            found->second->setDirty(true);
        }
    }
    startOffset_ = newStart;
}

void W9xRegistryDataBlockServer::flush()
{
    Core::TraceScope trace(kClass, "flush");
    if (startOffset_ != header_.getDataBlockOffset())
        setStartOffset(header_.getDataBlockOffset());
    for (auto& [number, block] : blockMap_)
        if (block->isDirty())
            writeBlock(*block, startOffset_);
    std::erase_if(blockMap_, [](const auto& entry) { return entry.second.use_count() == 1; });
}

void W9xRegistryDataBlockServer::flushUnusedBlocks()
{
    Core::TraceScope trace(kClass, "flushUnusedBlocks");
    for (auto it = blockMap_.begin(); it != blockMap_.end();) {
        if (it->second.use_count() != 1) {
            ++it;
            continue;
        }
        if (startOffset_ != header_.getDataBlockOffset())
            setStartOffset(header_.getDataBlockOffset());
        if (it->second->isDirty())
            writeBlock(*it->second, startOffset_);
        it = blockMap_.erase(it);
    }
}

} // namespace Tovra::WindowsRegistry
