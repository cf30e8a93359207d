/*
 * Finds free runs without reading the whole bitmap, from a summary entry for each node and a tree
 * of maxima over those entries. tree_[1] is the root, position k has the children 2k and 2k + 1,
 * and the entries serve as leaves from treeSize_ on. The tree knows only runs inside one node;
 * runs across borders are pieced together from leading and trailing runs. synchTable builds both
 * levels, setNodeTableForNode updates them, and findContiguousRun picks a run without marking it
 * allocated.
 */
#include "Filesystem/Ntfs/NTFSBitmapFreeRangeIndex.h"

#include "Core/Assert.h"
#include "Filesystem/Ntfs/NTFSBitmap.h"
#include "Filesystem/Ntfs/NTFSBitmapNode.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kSource = "src/Filesystem/NTFSBitmapFreeRangeIndex";
constexpr std::uint64_t kNodeBits = NTFSBitmapNode::kNodeBits;
} // namespace

NTFSBitmapFreeRangeIndex::NTFSBitmapFreeRangeIndex(NTFSBitmap* bitmap) : bitmap_(bitmap) {}

bool NTFSBitmapFreeRangeIndex::detect()
{
    // The tree's size is a power of two counted in 32 bits.
    if (bitmap_ && (bitmap_->getBitmapSize() + kNodeBits - 1) / kNodeBits > (std::uint64_t{1} << 31))
        return false;
    synchTable();
    return true;
}

std::uint64_t NTFSBitmapFreeRangeIndex::element(std::uint64_t k) const
{
    if (k < treeSize_)
        return tree_[static_cast<std::size_t>(k)];
    const std::uint64_t entry = k - treeSize_;
    return entry < entries_.size() ? entries_[static_cast<std::size_t>(entry)].largestFreeRun : 0;
}

void NTFSBitmapFreeRangeIndex::readNode(std::uint64_t node)
{
    std::shared_ptr<NTFSBitmapNode> read = bitmap_->getNodeContaining(node * kNodeBits);
    // A cached node may hold statistics from while updates were suspended.
    read->scanBuffer();
    setNodeTableForNode(node, *read, true);
}

void NTFSBitmapFreeRangeIndex::synchTable()
{
    if (!bitmap_)
        return;
    const std::uint64_t count = (bitmap_->getBitmapSize() + kNodeBits - 1) / kNodeBits;
    // The smallest power of two, at least 2, with a leaf for each node: 5 nodes give 8, their
    // leaves at 8 to 12. Past detect's limit the doubling would wrap to 0 and never end.
    std::uint32_t size = 2;
    while (size < count)
        size *= 2;
    if (size != treeSize_) {
        treeSize_ = size;
        tree_.assign(size, 0);
    }
    std::fill(tree_.begin(), tree_.end(), 0);
    const std::uint64_t n = entries_.size();
    const std::uint64_t even = (count + 1) / 2 * 2;
    if (count > n) {
        for (std::uint64_t i = 0; i < n; ++i)
            setIndexTableFromNodeTable(i);
        entries_.resize(static_cast<std::size_t>(even));
        for (std::uint64_t i = n; i < count; ++i)
            readNode(i);
    } else if (count < n) {
        entries_.resize(static_cast<std::size_t>(even));
        // Going from 8 nodes to 5 keeps 6 entries; the sixth still describes a dropped node, and
        // the tree must not offer it.
        if (count % 2 != 0)
            entries_[static_cast<std::size_t>(count)] = {};
        for (std::uint64_t i = 0; i < count; ++i)
            setIndexTableFromNodeTable(i);
    } else {
        for (std::uint64_t i = 0; i < n && i < count; ++i)
            readNode(i);
        if (count % 2 != 0 && count < entries_.size())
            entries_[static_cast<std::size_t>(count)] = {};
    }
    // A node whose entry is not whole (the former last node, the former
    // filler entry, the new last node) is read again, so that every bit of
    // the bitmap is in the entries.
    for (std::uint64_t i = 0; i < count; ++i) {
        // For example, 100,000 bits make 4 nodes, the last of 1,696 bits. After growth to 120,000
        // bits that node should have 21,696, so its entry no longer matches.
        const std::uint64_t expected = std::min(kNodeBits, bitmap_->getBitmapSize() - i * kNodeBits);
        if (entries_[static_cast<std::size_t>(i)].lengthBits != expected)
            readNode(i);
    }
}

void NTFSBitmapFreeRangeIndex::setIndexTableFromNodeTable(std::uint64_t node)
{
    // With treeSize_ 8, node 5 is leaf 13: position 6 gets the greater of leaves 12 and 13,
    // position 3 the greater of 6 and 7, and the root the greater of 2 and 3.
    std::uint64_t h = (node + treeSize_) / 2;
    tree_[static_cast<std::size_t>(h)] = std::max(element(h * 2), element(h * 2 + 1));
    while (h > 1) {
        if (tree_[static_cast<std::size_t>(h ^ 1)] > tree_[static_cast<std::size_t>(h)])
            h ^= 1;
        tree_[static_cast<std::size_t>(h / 2)] = tree_[static_cast<std::size_t>(h)];
        h /= 2;
    }
}

void NTFSBitmapFreeRangeIndex::setNodeTableForNode(std::uint64_t node, const NTFSBitmapNode& from, bool force)
{
    if (node >= entries_.size())
        return;
    NTFSBitmapNodeEntry& entry = entries_[static_cast<std::size_t>(node)];
    entry.leadingFreeRun = from.getLeadingFreeRun();
    entry.trailingFreeRun = from.getTrailingFreeRun();
    entry.freeBits = from.getNodeFreeBits();
    entry.lengthBits = from.getLengthBits();
    // An unchanged largest run leaves the tree as it is. readNode forces the climb because
    // synchTable has zeroed the tree, so an equal entry does not prove the tree right.
    if (!force && entry.largestFreeRun == from.getLargestFreeRun())
        return;
    entry.largestFreeRun = from.getLargestFreeRun();
    setIndexTableFromNodeTable(node);
}

std::uint64_t NTFSBitmapFreeRangeIndex::findContiguousRun(std::uint64_t& length)
{
    if (length == 0 || treeSize_ == 0)
        return kNone;
    for (;;) {
        const std::uint64_t largest = tree_[1];
        if (largest == 0) {
            if (bitmap_->getReservedBits() == 0 && bitmap_->getFreeBits() != 0)
                Core::assertionFailed(kSource, 76, "bitmap->getReservedBits() != 0 || bitmap->getFreeBits() == 0");
            length = 0;
            return kNone;
        }
        if (length <= largest)
            break;
        // Longer than any run inside one node, so only a run across a border can hold it. If none
        // is found, the request is cut to the largest single run and the next pass leaves the
        // loop.
        std::uint64_t start = kNone;
        const std::uint64_t found = findSmallestInterNodalRangeThatFitsOrTruncate(length, start);
        if (start != kNone) {
            length = found;
            return start;
        }
        length = largest;
    }
    // The leftmost node whose largest free run holds the length.
    std::uint64_t k = 2;
    // Goes left whenever the left side is large enough. With treeSize_ 8, length 100, 50 at
    // position 2 and 300 at 3 and 6, k runs 2, 3, 6, 12: node 4, or node 5 when entry 4 is too
    // small.
    while (k < treeSize_) {
        if (tree_[static_cast<std::size_t>(k)] < length)
            ++k;
        k *= 2;
    }
    std::uint64_t node = k - treeSize_;
    if (node >= entries_.size() || entries_[static_cast<std::size_t>(node)].largestFreeRun < length)
        ++node;
    std::uint64_t run = bitmap_->getNodeContaining(node * kNodeBits)->guaranteedGetSmallestRunThatFits(length);
    if (run == kNone) {
        length = 0;
        return kNone;
    }
    // A run on the node's first bit starts where the free space before it starts.
    if (run == node * kNodeBits && node > 0)
        run -= bitmap_->getNodeContaining((node - 1) * kNodeBits)->getTrailingFreeRun();
    // A run at 98,304, the first bit of node 3, moves to 98,104 when node 2 ends in 200 free bits;
    // length stays as it was.
    return run;
}

// Prefers an exact fit, then the shortest longer run, then the longest shorter one. When no
// neighbours join, first is kNone and the result 0.
std::uint64_t NTFSBitmapFreeRangeIndex::findSmallestInterNodalRangeThatFitsOrTruncate(std::uint64_t length,
                                                                                      std::uint64_t& first)
{
    std::uint64_t bestLength = kNone;
    std::uint64_t bestStart = kNone;
    std::uint64_t largestLength = 0;
    std::uint64_t largestStart = kNone;
    std::uint64_t runStart = kNone;
    const std::uint64_t n = entries_.size();
    for (std::uint64_t i = 0; i + 1 < n; ++i) {
        const NTFSBitmapNodeEntry& a = entries_[static_cast<std::size_t>(i)];
        const NTFSBitmapNodeEntry& b = entries_[static_cast<std::size_t>(i + 1)];
        const std::uint64_t g = kNodeBits * i + a.lengthBits - a.trailingFreeRun;
        const std::uint64_t h = kNodeBits * (i + 1);
        const std::uint64_t end = h + b.leadingFreeRun;
        if (g < h && end > h) {
            // The start is kept across a wholly free node: 100 bits ending node 0, all of node 1
            // and 50 bits of node 2 give 65,586 - 32,668 = 32,918.
            if (runStart == kNone)
                runStart = g;
            if (end < h + b.lengthBits || i + 1 == n - 1) {
                const std::uint64_t run = end - runStart;
                if (run == length) {
                    first = runStart;
                    return length;
                }
                if (run > length && run < bestLength) {
                    bestLength = run;
                    bestStart = runStart;
                }
                if (run > largestLength) {
                    largestLength = run;
                    largestStart = runStart;
                }
                runStart = kNone;
            }
        } else {
            runStart = kNone;
        }
    }
    if (bestLength != kNone) {
        first = bestStart;
        return bestLength;
    }
    first = largestStart;
    return largestLength;
}

} // namespace Tovra::Filesystem
