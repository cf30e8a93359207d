// The extent tree of one file of the new filesystem, built as its runs
// arrive in increasing logical order: the inode's root holds four entries,
// and below it one node per level is kept and written when it is full.
#pragma once

#include <cstdint>
#include <vector>

namespace Tovra::Ext {

class Ext2FileSystem;
class ExtDriverContext;

class ExtentTreeBuilder {
public:
    // root: the inode's 60-byte block-pointer area.
    ExtentTreeBuilder(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint8_t* root);

    // An empty root of depth 0.
    void Reset();
    void AddExtent(std::uint32_t logical, std::uint32_t start, std::uint32_t length);
    // Every node below the root written to its block.
    void Finish();
    std::uint32_t treeBlocks() const noexcept { return treeBlocks_; }

private:
    std::uint8_t* node(int level);
    void grow();
    void newNode(int level, std::uint32_t logical);

    ExtDriverContext& driver_;
    Ext2FileSystem& fileSystem_;
    std::uint8_t* root_;
    std::uint32_t blockSize_;
    std::vector<std::vector<std::uint8_t>> store_;
    std::vector<std::uint32_t> blocks_;
    std::uint32_t treeBlocks_ = 0;
};

} // namespace Tovra::Ext
