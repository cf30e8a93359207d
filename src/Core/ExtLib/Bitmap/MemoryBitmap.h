// Bit array over 32-bit words for allocation and usage maps.
#pragma once

#include <cstdint>

namespace Tovra::ExtLib {

// Bit i is bit (i % 32) of word i / 32, bit 0 being the least significant.
// Range operations do not test their ranges: first + count must lie within
// the words of the array. Searches and counts stop at the bit count.
class MemoryBitmap {
public:
    // Returned by searches when nothing was found.
    static constexpr std::uint64_t kNotFound = ~std::uint64_t(0);
    // maxLength of findClearRun/findSetRun that sets no limit.
    static constexpr std::uint64_t kNoLimit = ~std::uint64_t(0);

    // A bitmap over the caller's words; the buffer must outlive the bitmap.
    MemoryBitmap(std::uint32_t* buffer, std::uint64_t bitCount);
    // An array of its own, cleared; unless padClear, the tail bits past
    // bitCount are set so that searches for clear bits never find them.
    MemoryBitmap(std::uint64_t bitCount, bool padClear);
    virtual ~MemoryBitmap();

    MemoryBitmap(const MemoryBitmap&) = delete;
    MemoryBitmap& operator=(const MemoryBitmap&) = delete;

    void setBitRange(std::uint64_t first, std::uint64_t count);
    void clearBitRange(std::uint64_t first, std::uint64_t count);
    bool testBitRangeSet(std::uint64_t first, std::uint64_t count);
    bool testBitRangeClear(std::uint64_t first, std::uint64_t count);
    // True when some bit of the range was set; then sets the whole range.
    bool testAndSetBitRange(std::uint64_t first, std::uint64_t count);
    // True when every bit of the range was set; then clears the whole range.
    bool testAndClearBitRange(std::uint64_t first, std::uint64_t count);

    // The first run at or after start. With a limit, answers only whether that
    // first run is at least maxLength long (then exactly maxLength is returned);
    // runStart is kNotFound and the result 0 when there is no answer.
    std::uint64_t findClearRun(std::uint64_t start, std::uint64_t& runStart, std::uint64_t maxLength);
    std::uint64_t findSetRun(std::uint64_t start, std::uint64_t& runStart, std::uint64_t maxLength);

    std::uint64_t findNextClear(std::uint64_t index);
    std::uint64_t findNextSet(std::uint64_t index);

    std::uint64_t countSetBits();

    std::uint64_t getBitCount() const noexcept { return bitCount_; }
    std::uint32_t* getBits() const noexcept { return bits_; }
    bool isOwned() const noexcept { return owned_; }

private:
    void fillRange(std::uint64_t first, std::uint64_t count, bool value);
    bool testRange(std::uint64_t first, std::uint64_t count, bool value) const;
    // First bit equal to value in [from, bitCount), or bitCount.
    std::uint64_t scanFor(std::uint64_t from, bool value) const;
    std::uint64_t findRun(std::uint64_t start, std::uint64_t& runStart, std::uint64_t maxLength,
                          bool value) const;

    bool owned_;
    std::uint32_t* bits_;
    std::uint64_t bitCount_;
};

} // namespace Tovra::ExtLib
