#include "Filesystem/Ntfs/NTFSBitmapNode.h"

#include "Core/Exception.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSBitmap.h"
#include "Filesystem/Ntfs/NTFSBitmapFreeRangeIndex.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Status/ClassLog.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSBitmapNode";
constexpr const char* kSource = "src/Filesystem/NTFSBitmapNode";

// The words as the stream holds them: little-endian.
void toStreamOrder(std::vector<std::uint32_t>& words)
{
    if constexpr (std::endian::native == std::endian::big)
        for (std::uint32_t& word : words)
            word = (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
}

// Bits lo to hi − 1 of a word.
std::uint32_t maskOf(std::uint32_t lo, std::uint32_t hi)
{
    const std::uint32_t upper = hi >= 32 ? ~0u : (1u << hi) - 1;
    return upper & (~0u << lo);
}

} // namespace

NTFSBitmapNode::NTFSBitmapNode(NTFSBitmap* bitmap, std::uint64_t bit)
    : bitmap_(bitmap), firstBit_(bit / kNodeBits * kNodeBits)
{
}

NTFSBitmapNode::~NTFSBitmapNode()
{
    try {
        flush();
    } catch (const Core::GeneralException&) {
        writeClassLog(kClassName, 3, "Bitmap node not written\n");
    }
}

std::uint32_t* NTFSBitmapNode::getWord(std::uint64_t word)
{
    return &buffer_[static_cast<std::size_t>(word - firstBit_ / 32)];
}

bool NTFSBitmapNode::detect(std::uint32_t nodeBits)
{
    if (!bitmap_ || !bitmap_->getStream())
        return false;
    NTFSAttribute& stream = *bitmap_->getStream();
    const std::uint64_t length = stream.getLength();
    const std::uint64_t start = firstBit_ / 8;
    std::uint64_t bytes = nodeBits / 8;
    if (start <= length && (firstBit_ + nodeBits) / 8 > length)
        bytes = length - start;
    if (bytes == 0)
        return false;
    removeReservedRangesFromBuffer();
    std::vector<std::uint32_t> fresh(static_cast<std::size_t>((bytes + 3) / 4), 0);
    if (stream.readAt(start, reinterpret_cast<std::uint8_t*>(fresh.data()), bytes, true) != bytes)
        throwNTFSUnexpectedError(kSource, 89);
    toStreamOrder(fresh);
    buffer_ = std::move(fresh);
    streamBytes_ = static_cast<std::uint32_t>(bytes);
    // Bits the stream holds past the bitmap's size are not the bitmap's.
    const std::uint64_t size = bitmap_->getBitmapSize();
    lengthBits_ =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes * 8, size > firstBit_ ? size - firstBit_ : 0));
    applyReservedRangesToBuffer();
    scanBuffer();
    updateIndex(true);
    return true;
}

bool NTFSBitmapNode::initialise()
{
    if (streamBytes_ == 0)
        streamBytes_ = lengthBits_ / 8;
    buffer_.assign((streamBytes_ + 3) / 4, 0);
    scanBuffer();
    updateIndex(false);
    return true;
}

std::pair<std::uint32_t, std::uint32_t> NTFSBitmapNode::clampRange(std::uint64_t bit, std::uint64_t& count) const
{
    if (bit < firstBit_ || bit - firstBit_ > lengthBits_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const auto p = static_cast<std::uint32_t>(bit - firstBit_);
    const auto end =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(p + std::min<std::uint64_t>(count, kNodeBits), lengthBits_));
    count = end - p;
    return {p, end};
}

void NTFSBitmapNode::setRange(std::uint64_t bit, std::uint64_t& count, bool value, std::uint64_t* changed)
{
    const auto [p, end] = clampRange(bit, count);
    std::uint64_t flipped = 0;
    for (std::uint32_t q = p; q < end;) {
        const std::uint32_t hi = std::min(end - (q & ~31u), 32u);
        const std::uint32_t mask = maskOf(q % 32, hi);
        std::uint32_t& word = buffer_[q / 32];
        flipped += static_cast<std::uint64_t>(std::popcount((value ? ~word : word) & mask));
        word = value ? word | mask : word & ~mask;
        q = (q & ~31u) + 32;
    }
    if (changed)
        *changed = flipped;
}

void NTFSBitmapNode::allocate(std::uint64_t bit, std::uint64_t& count, std::uint64_t* changed)
{
    setRange(bit, count, true, changed);
    dirty_ = true;
    scanBuffer();
    updateIndex(false);
}

void NTFSBitmapNode::deallocate(std::uint64_t bit, std::uint64_t& count, std::uint64_t* changed)
{
    setRange(bit, count, false, changed);
    dirty_ = true;
    scanBuffer();
    updateIndex(false);
}

bool NTFSBitmapNode::checkRange(std::uint64_t bit, std::uint64_t& count, bool value) const
{
    const auto [p, end] = clampRange(bit, count);
    for (std::uint32_t q = p; q < end;) {
        const std::uint32_t mask = maskOf(q % 32, std::min(end - (q & ~31u), 32u));
        const std::uint32_t word = buffer_[q / 32];
        if (((value ? ~word : word) & mask) != 0)
            return false;
        q = (q & ~31u) + 32;
    }
    return true;
}

bool NTFSBitmapNode::checkAllocated(std::uint64_t bit, std::uint64_t& count) const
{
    return checkRange(bit, count, true);
}

bool NTFSBitmapNode::checkDeallocated(std::uint64_t bit, std::uint64_t& count) const
{
    return checkRange(bit, count, false);
}

void NTFSBitmapNode::addReservedRange(std::uint64_t first, std::uint64_t length)
{
    const auto at = std::upper_bound(nodeReservedRanges_.begin(), nodeReservedRanges_.end(), first,
                                     [](std::uint64_t bit, const auto& pair) { return bit < pair.first; });
    nodeReservedRanges_.insert(at, {first, length});
    std::uint64_t count = length;
    setRange(first, count, true, nullptr);
    scanBuffer();
    updateIndex(false);
}

void NTFSBitmapNode::releaseReservedRange(std::uint64_t first, std::uint64_t length)
{
    const auto at = std::find_if(nodeReservedRanges_.begin(), nodeReservedRanges_.end(),
                                 [first](const auto& pair) { return pair.first >= first; });
    if (at != nodeReservedRanges_.end())
        nodeReservedRanges_.erase(at);
    std::uint64_t count = length;
    setRange(first, count, false, nullptr);
    scanBuffer();
    updateIndex(false);
}

// Both leave the statistics alone: a flush takes the parts out and puts them
// back, and a read scans afterwards.
void NTFSBitmapNode::applyReservedRangesToBuffer()
{
    for (const auto& [first, length] : nodeReservedRanges_) {
        std::uint64_t count = length;
        setRange(first, count, true, nullptr);
        dirty_ = true;
    }
}

void NTFSBitmapNode::removeReservedRangesFromBuffer()
{
    if (buffer_.empty())
        return;
    for (const auto& [first, length] : nodeReservedRanges_) {
        std::uint64_t count = length;
        setRange(first, count, false, nullptr);
        dirty_ = true;
    }
}

void NTFSBitmapNode::scanBuffer()
{
    if (bitmap_ && bitmap_->areIndexUpdatesSuspended())
        return;
    largestFreeRun_ = leadingFreeRun_ = trailingFreeRun_ = nodeFreeBits_ = 0;
    std::uint64_t first = 0;
    for (std::uint64_t p = firstBit_; p < firstBit_ + lengthBits_;) {
        const std::uint64_t run = findNextForwardRunClear(p, first);
        if (run == 0)
            break;
        if (first == firstBit_)
            leadingFreeRun_ = run;
        if (first + run == firstBit_ + lengthBits_)
            trailingFreeRun_ = run;
        nodeFreeBits_ += run;
        largestFreeRun_ = std::max(largestFreeRun_, run);
        p = first + run;
    }
}

void NTFSBitmapNode::updateIndex(bool refresh)
{
    if (!bitmap_ || bitmap_->areIndexUpdatesSuspended() || !bitmap_->getFreeRangeIndex())
        return;
    const NTFSBitmapNodeEntry* entry = bitmap_->getNodeIndexEntryContaining(firstBit_);
    if (!entry)
        return;
    // A node read again whose entry already holds its statistics.
    if (refresh && entry->lengthBits == lengthBits_ && entry->largestFreeRun == largestFreeRun_ &&
        entry->leadingFreeRun == leadingFreeRun_ && entry->trailingFreeRun == trailingFreeRun_ &&
        entry->freeBits == nodeFreeBits_)
        return;
    bitmap_->getFreeRangeIndex()->setNodeTableForNode(firstBit_ / kNodeBits, *this, false);
}

void NTFSBitmapNode::flush()
{
    if (!dirty_)
        return;
    if (bitmap_ && bitmap_->getStream()) {
        removeReservedRangesFromBuffer();
        std::uint64_t written = 0;
        std::vector<std::uint32_t> out = buffer_;
        toStreamOrder(out);
        try {
            written = bitmap_->getStream()->writeAt(firstBit_ / 8, reinterpret_cast<const std::uint8_t*>(out.data()),
                                                    streamBytes_, true);
        } catch (...) {
            applyReservedRangesToBuffer();
            throw;
        }
        applyReservedRangesToBuffer();
        if (written != streamBytes_)
            throwNTFSUnexpectedError(kSource, 236);
    }
    dirty_ = false;
}

std::uint32_t NTFSBitmapNode::skipWhile(std::uint32_t p, bool value) const
{
    while (p < lengthBits_) {
        const std::uint32_t word = value ? ~buffer_[p / 32] : buffer_[p / 32];
        const std::uint32_t rest = word & (~0u << (p % 32));
        if (rest != 0)
            return std::min((p & ~31u) + static_cast<std::uint32_t>(std::countr_zero(rest)), lengthBits_);
        p = (p & ~31u) + 32;
    }
    return lengthBits_;
}

bool NTFSBitmapNode::searchable(std::uint64_t bit, int line) const
{
    if (lengthBits_ == 0 || bit == firstBit_ + lengthBits_)
        return false;
    if (bit < firstBit_ || bit > firstBit_ + lengthBits_)
        throwNTFSUnexpectedError(kSource, line);
    return true;
}

std::uint64_t NTFSBitmapNode::findNextForwardRunClear(std::uint64_t bit, std::uint64_t& first) const
{
    first = kNone;
    if (!searchable(bit, 694))
        return 0;
    const std::uint32_t x = skipWhile(static_cast<std::uint32_t>(bit - firstBit_), true);
    if (x == lengthBits_)
        return 0;
    const std::uint32_t y = skipWhile(x, false);
    first = firstBit_ + x;
    return y - x;
}

std::uint64_t NTFSBitmapNode::findNextBackwardRunClear(std::uint64_t bit, std::uint64_t& first) const
{
    first = kNone;
    if (!searchable(bit, 884))
        return 0;
    // The highest bit at or below p whose value is value, or −1.
    const auto lastAtOrBelow = [this](std::int64_t p, bool value) {
        while (p >= 0) {
            const std::uint32_t word = value ? buffer_[p / 32] : ~buffer_[p / 32];
            const std::uint32_t rest = word & maskOf(0, static_cast<std::uint32_t>(p % 32) + 1);
            if (rest != 0)
                return (p & ~std::int64_t{31}) + 31 - std::countl_zero(rest);
            p = (p & ~std::int64_t{31}) - 1;
        }
        return std::int64_t{-1};
    };
    const std::int64_t last = lastAtOrBelow(static_cast<std::int64_t>(bit - firstBit_), false);
    if (last < 0)
        return 0;
    const std::int64_t low = lastAtOrBelow(last, true) + 1;
    first = firstBit_ + static_cast<std::uint64_t>(low);
    return static_cast<std::uint64_t>(last - low + 1);
}

std::uint64_t NTFSBitmapNode::guaranteedGetSmallestRunThatFits(std::uint64_t& length) const
{
    std::uint64_t best = kNone;
    std::uint64_t bestLength = kNone;
    std::uint64_t first = 0;
    for (std::uint64_t p = firstBit_; p < firstBit_ + lengthBits_;) {
        const std::uint64_t run = findNextForwardRunClear(p, first);
        if (run == 0)
            break;
        if (run == length)
            return first;
        if (run > length && run < bestLength) {
            best = first;
            bestLength = run;
        }
        p = first + run;
    }
    length = bestLength;
    return best;
}

} // namespace Tovra::Filesystem
