// The data of one extent-mapped file of the new filesystem, placed a piece
// at a time as it arrives in increasing logical order: each piece takes its
// own blocks, so a source run longer than any group's free room still finds
// a place, and neighbouring pieces merge into extents of at most 2048
// blocks. The restore and the disk copy place their files through it.
#pragma once

#include "Disk/Cache/StandardCache.h"
#include "tovra/src/core/drivers/Ext/ExtentTreeBuilder.h"

#include <cstdint>

namespace Tovra::Ext {

// The most bytes of one piece (a record's data, or one transfer of a copy)
// and the longest extent pieces merge into.
inline constexpr std::uint32_t kLargestPiece = 0x8000;
inline constexpr std::uint32_t kLongestPlacedRun = 2048;

class Ext2FileSystem;
class ExtDriverContext;

class ExtentPlacement {
public:
    // inode: the new inode, whose block area becomes an empty extent root.
    ExtentPlacement(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint8_t* inode);

    // The next count logical blocks are a hole.
    void skip(std::uint64_t count);
    // count whole blocks of data at the next logical block, written to new
    // blocks; unwritten keeps them marked uninitialised.
    void place(const std::uint8_t* data, std::uint32_t count, bool unwritten = false);
    // count blocks placed as pieces of at most kLargestPiece bytes each,
    // the pieces that land next to each other written in one transfer.
    // owned, where given, holds data: where the pieces land in one run, its
    // memory may leave with the write.
    void placeInPieces(const std::uint8_t* data, std::uint32_t count, bool unwritten = false,
                       Disk::UnfilledPageBytes* owned = nullptr);
    // The logical block after everything placed or skipped.
    std::uint64_t end() const noexcept { return logical_ + (pending_ ? length_ : 0); }
    // The last run added and the tree written; the inode's blocks field
    // counts tree, attribute and data blocks, and it is marked extent-mapped.
    void finish();

private:
    void addPending();
    // New blocks for the next count blocks of data: the first of them.
    std::uint32_t allocate(std::uint32_t count, bool unwritten);

    ExtDriverContext& driver_;
    Ext2FileSystem& fileSystem_;
    std::uint8_t* inode_;
    ExtentTreeBuilder tree_;
    std::uint64_t logical_ = 0;
    bool pending_ = false;
    bool unwritten_ = false;
    std::uint32_t start_ = 0;
    std::uint32_t length_ = 0;
    std::uint64_t dataBlocks_ = 0;
};

} // namespace Tovra::Ext
