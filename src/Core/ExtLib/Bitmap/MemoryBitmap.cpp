#include "Core/ExtLib/Bitmap/MemoryBitmap.h"

#include "Core/Trace.h"

#include <bit>

namespace Tovra::ExtLib {

namespace {

const char* const kClassName = "MemoryBitmap";

constexpr std::uint64_t kWordBits = 32;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

// Entry k is (1 << k) - 1.
constexpr std::uint32_t kLowMasks[32] = {
    0x00000000u, 0x00000001u, 0x00000003u, 0x00000007u, 0x0000000Fu, 0x0000001Fu, 0x0000003Fu,
    0x0000007Fu, 0x000000FFu, 0x000001FFu, 0x000003FFu, 0x000007FFu, 0x00000FFFu, 0x00001FFFu,
    0x00003FFFu, 0x00007FFFu, 0x0000FFFFu, 0x0001FFFFu, 0x0003FFFFu, 0x0007FFFFu, 0x000FFFFFu,
    0x001FFFFFu, 0x003FFFFFu, 0x007FFFFFu, 0x00FFFFFFu, 0x01FFFFFFu, 0x03FFFFFFu, 0x07FFFFFFu,
    0x0FFFFFFFu, 0x1FFFFFFFu, 0x3FFFFFFFu, 0x7FFFFFFFu,
};

// Mask of `count` bits starting at bit `shift` of a word (shift + count <= 32).
std::uint32_t bitMask(unsigned shift, unsigned count)
{
    const std::uint32_t low = count >= kWordBits ? kAllOnes : kLowMasks[count];
    return low << shift;
}

// The part of a range of count bits from bit first that lies in first's word.
struct WordPiece {
    std::uint64_t word;
    unsigned shift;
    unsigned take;
};

WordPiece pieceAt(std::uint64_t first, std::uint64_t count)
{
    const unsigned shift = static_cast<unsigned>(first % kWordBits);
    const unsigned room = static_cast<unsigned>(kWordBits) - shift;
    return {first / kWordBits, shift, count < room ? static_cast<unsigned>(count) : room};
}

std::uint64_t wordCount(std::uint64_t bitCount)
{
    return (bitCount + kWordBits - 1) / kWordBits;
}

} // namespace

MemoryBitmap::MemoryBitmap(std::uint32_t* buffer, std::uint64_t bitCount)
    : owned_(false), bits_(buffer), bitCount_(bitCount)
{
}

MemoryBitmap::MemoryBitmap(std::uint64_t bitCount, bool padClear)
    : owned_(true), bits_(nullptr), bitCount_(bitCount)
{
    const std::uint64_t words = wordCount(bitCount);
    bits_ = new std::uint32_t[words](); // std::bad_alloc when it cannot be had
    const unsigned tail = static_cast<unsigned>(bitCount % kWordBits);
    if (!padClear && tail != 0)
        bits_[words - 1] = ~kLowMasks[tail];
}

MemoryBitmap::~MemoryBitmap()
{
    if (owned_)
        delete[] bits_;
}

void MemoryBitmap::fillRange(std::uint64_t first, std::uint64_t count, bool value)
{
    while (count != 0) {
        const WordPiece piece = pieceAt(first, count);
        if (piece.take == kWordBits) {
            // Whole words of the middle of the range.
            const std::uint64_t whole = count / kWordBits;
            const std::uint32_t fill = value ? kAllOnes : 0u;
            for (std::uint64_t i = 0; i < whole; ++i)
                bits_[piece.word + i] = fill;
            first += whole * kWordBits;
            count -= whole * kWordBits;
            continue;
        }
        const std::uint32_t mask = bitMask(piece.shift, piece.take);
        if (value)
            bits_[piece.word] |= mask;
        else
            bits_[piece.word] &= ~mask;
        first += piece.take;
        count -= piece.take;
    }
}

bool MemoryBitmap::testRange(std::uint64_t first, std::uint64_t count, bool value) const
{
    while (count != 0) {
        const WordPiece piece = pieceAt(first, count);
        const std::uint32_t mask = bitMask(piece.shift, piece.take);
        const std::uint32_t bits = value ? bits_[piece.word] : ~bits_[piece.word];
        if ((bits & mask) != mask)
            return false;
        first += piece.take;
        count -= piece.take;
    }
    return true;
}

std::uint64_t MemoryBitmap::scanFor(std::uint64_t from, bool value) const
{
    if (from >= bitCount_)
        return bitCount_;
    std::uint64_t word = from / kWordBits;
    const std::uint64_t words = wordCount(bitCount_);
    std::uint32_t bits = value ? bits_[word] : ~bits_[word];
    bits &= ~kLowMasks[from % kWordBits];
    for (;;) {
        if (bits != 0) {
            const std::uint64_t found = word * kWordBits + static_cast<unsigned>(std::countr_zero(bits));
            return found < bitCount_ ? found : bitCount_;
        }
        if (++word >= words)
            return bitCount_;
        bits = value ? bits_[word] : ~bits_[word];
    }
}

void MemoryBitmap::setBitRange(std::uint64_t first, std::uint64_t count)
{
    Core::TraceScope scope(kClassName, "setBitRange");
    fillRange(first, count, true);
}

void MemoryBitmap::clearBitRange(std::uint64_t first, std::uint64_t count)
{
    Core::TraceScope scope(kClassName, "clearBitRange");
    fillRange(first, count, false);
}

bool MemoryBitmap::testBitRangeSet(std::uint64_t first, std::uint64_t count)
{
    Core::TraceScope scope(kClassName, "testBitRangeSet");
    return testRange(first, count, true);
}

bool MemoryBitmap::testBitRangeClear(std::uint64_t first, std::uint64_t count)
{
    Core::TraceScope scope(kClassName, "testBitRangeClear");
    return testRange(first, count, false);
}

bool MemoryBitmap::testAndSetBitRange(std::uint64_t first, std::uint64_t count)
{
    Core::TraceScope scope(kClassName, "testAndSetBitRange");
    const bool anySet = !testRange(first, count, false);
    fillRange(first, count, true);
    return anySet;
}

bool MemoryBitmap::testAndClearBitRange(std::uint64_t first, std::uint64_t count)
{
    Core::TraceScope scope(kClassName, "testAndClearBitRange");
    const bool allSet = testRange(first, count, true);
    fillRange(first, count, false);
    return allSet;
}

std::uint64_t MemoryBitmap::findRun(std::uint64_t start, std::uint64_t& runStart,
                                    std::uint64_t maxLength, bool value) const
{
    runStart = kNotFound;
    if (bitCount_ == 0 || start >= bitCount_)
        return 0;
    const std::uint64_t p = scanFor(start, value);
    const bool limited = maxLength != kNoLimit;
    // Cut the search at p + maxLength without overflowing.
    const std::uint64_t end = (!limited || maxLength >= bitCount_ - p) ? bitCount_ : p + maxLength;
    std::uint64_t f = scanFor(p, !value);
    if (f > end)
        f = end;
    if (limited && f - p < maxLength)
        f = p;
    if (f == p)
        return 0;
    runStart = p;
    return f - p;
}

std::uint64_t MemoryBitmap::findClearRun(std::uint64_t start, std::uint64_t& runStart,
                                         std::uint64_t maxLength)
{
    return findRun(start, runStart, maxLength, false);
}

std::uint64_t MemoryBitmap::findSetRun(std::uint64_t start, std::uint64_t& runStart,
                                       std::uint64_t maxLength)
{
    return findRun(start, runStart, maxLength, true);
}

std::uint64_t MemoryBitmap::findNextClear(std::uint64_t index)
{
    if (index >= bitCount_)
        return kNotFound;
    const std::uint64_t found = scanFor(index, false);
    return found < bitCount_ ? found : kNotFound;
}

std::uint64_t MemoryBitmap::findNextSet(std::uint64_t index)
{
    if (index >= bitCount_)
        return kNotFound;
    const std::uint64_t found = scanFor(index, true);
    return found < bitCount_ ? found : kNotFound;
}

std::uint64_t MemoryBitmap::countSetBits()
{
    const std::uint64_t fullWords = bitCount_ / kWordBits;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < fullWords; ++i)
        total += static_cast<unsigned>(std::popcount(bits_[i]));
    const unsigned tail = static_cast<unsigned>(bitCount_ % kWordBits);
    if (tail != 0)
        total += static_cast<unsigned>(std::popcount(bits_[fullWords] & kLowMasks[tail]));
    return total;
}

} // namespace Tovra::ExtLib
