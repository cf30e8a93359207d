// The data of one block-mapped file of the new filesystem, placed a run at
// a time in increasing logical order; its pointer blocks are written once
// all of it is placed, each holding the pointers of the blocks it maps.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Tovra::Ext {

class Ext2FileSystem;
class ExtDriverContext;

class BlockMapPlacement {
public:
    // inode: the new inode, whose block area becomes its block map.
    BlockMapPlacement(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint8_t* inode);

    // The next count logical blocks are a hole.
    void skip(std::uint64_t count) { logical_ += count; }
    // count whole blocks of data at the next logical block, written to new blocks.
    void place(const std::uint8_t* data, std::uint32_t count);
    std::uint64_t end() const noexcept { return logical_; }
    // The pointer blocks written; the inode's blocks field counts pointer,
    // attribute and data blocks. False when a block lies beyond what the map reaches.
    bool finish();

private:
    using Run = std::vector<std::pair<std::uint64_t, std::uint32_t>>::const_iterator;
    // The pointer block of level (1 single, 2 double, 3 triple indirect)
    // mapping from logical block base: the blocks from it in it.
    std::uint32_t writePointers(int level, std::uint64_t base, Run& it, Run end);

    ExtDriverContext& driver_;
    Ext2FileSystem& fileSystem_;
    std::uint8_t* inode_;
    std::uint64_t logical_ = 0;
    std::uint64_t pointerBlocks_ = 0;
    // Logical block and its new block, in order.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> blocks_;
};

} // namespace Tovra::Ext
