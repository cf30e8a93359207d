// One node of a bitmap stream in memory: 32,768 bits read on demand, the
// statistics of its free runs, and the parts of the bitmap's reserved
// ranges that fall inside it (set in the buffer, never written).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Tovra::Filesystem {

class NTFSBitmap;

class NTFSBitmapNode {
public:
    static constexpr std::uint32_t kNodeBits = 32768;
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

    NTFSBitmapNode(NTFSBitmap* bitmap, std::uint64_t bit);
    // Writes the buffer when dirty; a failure is logged.
    virtual ~NTFSBitmapNode();

    // Reads the node; false when the stream holds no byte for it.
    bool detect(std::uint32_t nodeBits = kNodeBits);
    bool initialise();

    // Set / clear from the bit to the node's end at most; the count comes
    // back as the bits covered, changed (when asked) as the bits that flipped.
    void allocate(std::uint64_t bit, std::uint64_t& count, std::uint64_t* changed = nullptr);
    void deallocate(std::uint64_t bit, std::uint64_t& count, std::uint64_t* changed = nullptr);
    bool checkAllocated(std::uint64_t bit, std::uint64_t& count) const;
    bool checkDeallocated(std::uint64_t bit, std::uint64_t& count) const;

    void addReservedRange(std::uint64_t first, std::uint64_t length);
    void releaseReservedRange(std::uint64_t first, std::uint64_t length);
    void applyReservedRangesToBuffer();
    void removeReservedRangesFromBuffer();

    void scanBuffer();
    void updateIndex(bool refresh);
    // Raises XNTFSUnexpectedError when the buffer is not written whole.
    void flush();

    // The first clear run at or after the bit: its length, first bit all ones when none.
    std::uint64_t findNextForwardRunClear(std::uint64_t bit, std::uint64_t& first) const;
    // The clear run ending at the last clear bit at or before the bit.
    std::uint64_t findNextBackwardRunClear(std::uint64_t bit, std::uint64_t& first) const;
    // The first run of exactly the length, else the shortest longer one
    // (its length written back); asked only when the node holds one.
    std::uint64_t guaranteedGetSmallestRunThatFits(std::uint64_t& length) const;

    std::uint64_t getLargestFreeRun() const { return largestFreeRun_; }
    std::uint64_t getLeadingFreeRun() const { return leadingFreeRun_; }
    std::uint64_t getTrailingFreeRun() const { return trailingFreeRun_; }
    std::uint64_t getNodeFreeBits() const { return nodeFreeBits_; }
    std::uint32_t getLengthBits() const { return lengthBits_; }
    std::uint64_t getFirstBit() const { return firstBit_; }
    bool isDirty() const { return dirty_; }
    // The buffer's word holding bits 32·word to 32·word + 31 of the bitmap.
    std::uint32_t* getWord(std::uint64_t word);

private:
    // The node-relative [first, end) of count bits from bit, count cut to
    // what the node holds.
    std::pair<std::uint32_t, std::uint32_t> clampRange(std::uint64_t bit, std::uint64_t& count) const;
    bool bitAt(std::uint32_t p) const { return (buffer_[p / 32] >> (p % 32) & 1) != 0; }
    void setRange(std::uint64_t bit, std::uint64_t& count, bool value, std::uint64_t* changed);
    bool checkRange(std::uint64_t bit, std::uint64_t& count, bool value) const;
    // False at the node's end; XNTFSUnexpectedError outside the node.
    bool searchable(std::uint64_t bit, int line) const;
    // First bit at or after p (relative) whose value is value, or lengthBits.
    std::uint32_t skipWhile(std::uint32_t p, bool value) const;

    std::vector<std::pair<std::uint64_t, std::uint64_t>> nodeReservedRanges_;
    NTFSBitmap* bitmap_;
    std::vector<std::uint32_t> buffer_;
    std::uint32_t lengthBits_ = kNodeBits;
    // The stream bytes the node read and writes back; the bits past the
    // bitmap's size among them are kept but never handed out.
    std::uint32_t streamBytes_ = 0;
    std::uint64_t firstBit_;
    std::uint64_t largestFreeRun_ = 0;
    std::uint64_t leadingFreeRun_ = 0;
    std::uint64_t trailingFreeRun_ = 0;
    std::uint64_t nodeFreeBits_ = 0;
    bool dirty_ = false;
};

} // namespace Tovra::Filesystem
