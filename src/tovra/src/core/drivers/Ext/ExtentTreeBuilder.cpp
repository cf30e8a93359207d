#include "tovra/src/core/drivers/Ext/ExtentTreeBuilder.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/base/GError.h"

#include <cstring>

namespace Tovra::Ext {

namespace {

constexpr int kRootEntries = 4;
constexpr int kEntryBytes = 12;

std::uint16_t entriesOf(const std::uint8_t* node)
{
    return Core::loadLittleEndian16(node + 2);
}

std::uint16_t roomOf(const std::uint8_t* node)
{
    return Core::loadLittleEndian16(node + 4);
}

std::uint16_t depthOf(const std::uint8_t* node)
{
    return Core::loadLittleEndian16(node + 6);
}

void appendIndex(std::uint8_t* node, std::uint32_t logical, std::uint32_t block)
{
    const std::uint16_t n = entriesOf(node);
    std::uint8_t* at = node + kExtentHeaderSize + kEntryBytes * n;
    std::memset(at, 0, kEntryBytes);
    Core::storeLittleEndian32(at, logical);
    Core::storeLittleEndian32(at + 4, block);
    Core::storeLittleEndian16(node + 2, static_cast<std::uint16_t>(n + 1));
}

} // namespace

ExtentTreeBuilder::ExtentTreeBuilder(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint8_t* root)
    : driver_(driver), fileSystem_(fileSystem), root_(root), blockSize_(driver.getBlockSize())
{
}

void ExtentTreeBuilder::Reset()
{
    std::memset(root_, 0, In::kBlockArea);
    writeExtentHeader(root_, 0, kRootEntries, 0);
    store_.clear();
    blocks_.clear();
    treeBlocks_ = 0;
}

std::uint8_t* ExtentTreeBuilder::node(int level)
{
    return level == static_cast<int>(store_.size()) ? root_ : store_[static_cast<std::size_t>(level)].data();
}

void ExtentTreeBuilder::grow()
{
    const std::uint16_t depth = depthOf(root_);
    std::vector<std::uint8_t> top(blockSize_, 0);
    const std::uint16_t n = entriesOf(root_);
    writeExtentHeader(top.data(), n, static_cast<std::uint16_t>((blockSize_ - kExtentHeaderSize) / kEntryBytes), depth);
    std::memcpy(top.data() + kExtentHeaderSize, root_ + kExtentHeaderSize, static_cast<std::size_t>(n) * kEntryBytes);
    const std::uint32_t first = Core::loadLittleEndian32(root_ + kExtentHeaderSize);
    const std::uint32_t block = fileSystem_.AllocateBlock();
    store_.push_back(std::move(top));
    blocks_.push_back(block);
    std::memset(root_ + kExtentHeaderSize, 0, In::kBlockArea - kExtentHeaderSize);
    writeExtentHeader(root_, 0, kRootEntries, static_cast<std::uint16_t>(depth + 1));
    appendIndex(root_, first, block);
    ++treeBlocks_;
}

void ExtentTreeBuilder::newNode(int level, std::uint32_t logical)
{
    std::vector<std::uint8_t>& current = store_[static_cast<std::size_t>(level)];
    driver_.WriteBlock(blocks_[static_cast<std::size_t>(level)], current.data(), 1);
    std::fill(current.begin(), current.end(), 0);
    writeExtentHeader(current.data(), 0, static_cast<std::uint16_t>((blockSize_ - kExtentHeaderSize) / kEntryBytes),
                      static_cast<std::uint16_t>(level));
    const std::uint32_t block = fileSystem_.AllocateBlock();
    blocks_[static_cast<std::size_t>(level)] = block;
    appendIndex(node(level + 1), logical, block);
    ++treeBlocks_;
}

void ExtentTreeBuilder::AddExtent(std::uint32_t logical, std::uint32_t start, std::uint32_t length)
{
    const auto full = [this](int level) { return entriesOf(node(level)) >= roomOf(node(level)); };
    if (full(0)) {
        const auto lowestWithRoom = [&]() {
            for (int level = 1; level <= static_cast<int>(store_.size()); ++level)
                if (!full(level))
                    return level;
            return 0;
        };
        int level = lowestWithRoom();
        if (level == 0) {
            grow();
            level = full(0) ? lowestWithRoom() : 0;
        }
        for (int k = level - 1; k >= 0; --k)
            newNode(k, logical);
    }
    std::uint8_t* leaf = node(0);
    const std::uint16_t n = entriesOf(leaf);
    writeExtent(leaf, n, logical, static_cast<std::uint16_t>(length), start);
    Core::storeLittleEndian16(leaf + 2, static_cast<std::uint16_t>(n + 1));
}

void ExtentTreeBuilder::Finish()
{
    for (std::size_t level = 0; level < store_.size(); ++level)
        driver_.WriteBlock(blocks_[level], store_[level].data(), 1);
    store_.clear();
    blocks_.clear();
}

} // namespace Tovra::Ext
