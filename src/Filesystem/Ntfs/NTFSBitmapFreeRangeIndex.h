// One entry of free-run statistics per node of a bitmap, read or not, and a
// tournament tree over the nodes' largest free runs: a best-fit search
// reads one node (two when the run starts on a node boundary), and runs
// across node boundaries are found from the entries alone.
#pragma once

#include <cstdint>
#include <vector>

namespace Tovra::Filesystem {

class NTFSBitmap;
class NTFSBitmapNode;

// A zeroed entry is a node not read yet, or the filler entry.
struct NTFSBitmapNodeEntry {
    std::uint64_t largestFreeRun = 0;
    std::uint64_t leadingFreeRun = 0;
    std::uint64_t trailingFreeRun = 0;
    std::uint64_t freeBits = 0;
    std::uint64_t lengthBits = 0;
};

class NTFSBitmapFreeRangeIndex {
public:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

    explicit NTFSBitmapFreeRangeIndex(NTFSBitmap* bitmap);
    virtual ~NTFSBitmapFreeRangeIndex() = default;

    bool detect();
    // Sizes the tree and the entries to the bitmap and fills them.
    void synchTable();
    // The smallest fitting run in the first node that holds one, else a
    // run across node boundaries, else the largest run (length written
    // back); all ones and length 0 when nothing is free.
    std::uint64_t findContiguousRun(std::uint64_t& length);
    // Among runs that cross node boundaries: an exact fit, else the
    // smallest longer one, else the longest; its length, 0 when none.
    std::uint64_t findSmallestInterNodalRangeThatFitsOrTruncate(std::uint64_t length, std::uint64_t& first);
    // Node numbers below getEntryCount.
    NTFSBitmapNodeEntry* getNodeEntry(std::uint64_t node) { return &entries_[static_cast<std::size_t>(node)]; }
    std::uint64_t getEntryCount() const { return entries_.size(); }
    std::uint32_t getTreeSize() const { return treeSize_; }
    std::uint64_t getTreeElement(std::uint32_t k) const { return tree_[k]; }
    void setNodeTableForNode(std::uint64_t node, const NTFSBitmapNode& from, bool force);
    void setIndexTableFromNodeTable(std::uint64_t node);

private:
    // Element k of the tree, a leaf standing for its entry's largest run.
    std::uint64_t element(std::uint64_t k) const;
    // Reads the node so that its entry holds its statistics.
    void readNode(std::uint64_t node);

    NTFSBitmap* bitmap_;
    std::vector<std::uint64_t> tree_;
    std::vector<NTFSBitmapNodeEntry> entries_;
    std::uint32_t treeSize_ = 0;
};

} // namespace Tovra::Filesystem
