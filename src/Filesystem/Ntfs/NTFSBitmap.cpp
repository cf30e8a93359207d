#include "Filesystem/Ntfs/NTFSBitmap.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Status/ClassLog.h"

#include <algorithm>
#include <bit>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSBitmap";
constexpr const char* kSource = "src/Filesystem/NTFSBitmap";

bool isSet(const std::uint8_t* bytes, std::uint64_t bit)
{
    return (bytes[bit / 8] >> (bit % 8) & 1) != 0;
}

// Calls found(start, length) for every run of clear bits below length.
template <class Found>
void forEachClearRun(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t from, Found found)
{
    std::uint32_t bit = from;
    while (bit < length) {
        // Whole bytes of set bits are passed over at once.
        if (bit % 8 == 0 && bit + 8 <= length && bytes[bit / 8] == 0xFF) {
            bit += 8;
            continue;
        }
        if (isSet(bytes, bit)) {
            ++bit;
            continue;
        }
        const std::uint32_t start = bit;
        while (bit < length) {
            if (bit % 8 == 0 && bit + 8 <= length && bytes[bit / 8] == 0) {
                bit += 8;
                continue;
            }
            if (isSet(bytes, bit))
                break;
            ++bit;
        }
        if (!found(start, bit - start))
            return;
    }
}

} // namespace

NTFSReservedBitRange::NTFSReservedBitRange(NTFSBitmap* bitmap, std::uint64_t start, std::uint64_t length)
    : bitmap_(bitmap), start_(start), length_(length)
{
    applyToBitmap();
}

void NTFSReservedBitRange::applyToBitmap()
{
    if (length_ != 0 && removed_)
        bitmap_->applyReservedRange(*this);
}

void NTFSReservedBitRange::removeFromBitmap()
{
    if (length_ != 0 && !removed_)
        bitmap_->removeReservedRange(*this);
}

std::uint64_t NTFSReservedBitRange::allocate(std::uint64_t count)
{
    if (length_ == 0)
        return NTFSBitmap::kNone;
    count = std::min(count, length_);
    removeFromBitmap();
    const std::uint64_t taken = start_;
    length_ -= count;
    start_ += count;
    bitmap_->allocateContiguousRunAt(count, taken);
    applyToBitmap();
    return start_;
}

void NTFSReservedBitRange::grow(std::uint64_t count)
{
    if (length_ == 0)
        return;
    removeFromBitmap();
    length_ += count;
    applyToBitmap();
}

void NTFSReservedBitRange::shrink(std::uint64_t count)
{
    if (length_ == 0)
        return;
    removeFromBitmap();
    length_ -= std::min(count, length_);
    applyToBitmap();
}

NTFSBitmap::NTFSBitmap(std::shared_ptr<NTFSAttribute> stream, std::uint64_t bitmapSize, bool sequentialAllocation)
    : stream_(std::move(stream)), bitmapSize_(bitmapSize), sequential_(sequentialAllocation)
{
}

NTFSBitmap::NTFSBitmap(const NTFSStreamHandle& stream, std::uint64_t bitmapSize, bool sequentialAllocation)
    : handle_(stream), stream_(stream.getAttribute()), bitmapSize_(bitmapSize), sequential_(sequentialAllocation)
{
}

NTFSBitmap::~NTFSBitmap()
{
    for (auto& range : reserved_)
        range.setOwner(nullptr);
    reserved_.clear();
    try {
        if (!flush())
            writeClassLog(kClassName, 3, "Bitmap not written\n");
    } catch (const Core::GeneralException&) {
        writeClassLog(kClassName, 3, "Bitmap not written\n");
    }
}

std::uint64_t NTFSBitmap::countSetBits(const std::uint8_t* bytes, std::size_t length, std::uint64_t bits)
{
    bits = std::min<std::uint64_t>(bits, std::uint64_t{length} * 8);
    std::uint64_t set = 0;
    for (std::uint64_t i = 0; i < bits / 8; ++i)
        set += static_cast<std::uint64_t>(std::popcount(bytes[i]));
    if (bits % 8 != 0)
        set += static_cast<std::uint64_t>(
            std::popcount(static_cast<std::uint8_t>(bytes[bits / 8] & ((1u << (bits % 8)) - 1))));
    return set;
}

NTFSBitmapFreeRangeEntry NTFSBitmap::summarise(const std::uint8_t* bytes, std::uint32_t length)
{
    NTFSBitmapFreeRangeEntry entry;
    entry.length = length;
    forEachClearRun(bytes, length, 0, [&entry, length](std::uint32_t start, std::uint32_t run) {
        if (start == 0)
            entry.leading = run;
        if (start + run == length)
            entry.trailing = run;
        entry.largest = std::max(entry.largest, run);
        entry.free += run;
        return true;
    });
    return entry;
}

std::uint32_t NTFSBitmap::nodeLength(std::uint64_t index) const
{
    const std::uint64_t start = index * kNodeBits;
    return start >= bitmapSize_ ? 0 : static_cast<std::uint32_t>(std::min(kNodeBits, bitmapSize_ - start));
}

NTFSBitmap::Node& NTFSBitmap::node(std::uint64_t index)
{
    if (auto* cached = nodes_.find(index)) {
        nodes_.touch(index);
        return **cached;
    }
    if (nodes_.full()) {
        const std::uint64_t oldest = nodes_.leastRecent();
        std::shared_ptr<Node> evicted = *nodes_.find(oldest);
        nodes_.erase(oldest);
        if (evicted->dirty && !writeNode(oldest, *evicted))
            writeFailed_ = true;
    }
    auto fresh = std::make_shared<Node>();
    const std::uint64_t offset = index * kNodeBytes;
    const std::uint64_t length = stream_->getLength();
    const std::uint64_t bytes = offset < length ? std::min<std::uint64_t>(kNodeBytes, length - offset) : 0;
    fresh->bytes.assign(static_cast<std::size_t>(bytes), 0);
    if (bytes != 0 && stream_->readAt(offset, fresh->bytes.data(), bytes, true) != bytes)
        throwNTFSBadDataError(kSource, __LINE__);
    return *nodes_.insert(index, fresh);
}

const std::vector<std::uint8_t>& NTFSBitmap::effective(std::uint64_t index)
{
    const std::vector<std::uint8_t>& stored = node(index).bytes;
    const std::uint64_t start = index * kNodeBits;
    const std::uint64_t end = start + nodeLength(index);
    bool overlaps = false;
    for (const NTFSReservedBitRange* range : applied_)
        overlaps = overlaps || (range->getStart() < end && range->getStart() + range->getLength() > start);
    if (!overlaps)
        return stored;
    scratch_ = stored;
    for (const NTFSReservedBitRange* range : applied_) {
        const std::uint64_t from = std::max(range->getStart(), start);
        const std::uint64_t to = std::min(range->getStart() + range->getLength(), end);
        for (std::uint64_t bit = from; bit < to; ++bit)
            scratch_[(bit - start) / 8] |= static_cast<std::uint8_t>(1u << ((bit - start) % 8));
    }
    return scratch_;
}

void NTFSBitmap::resummarise(std::uint64_t index)
{
    if (index < stale_.size())
        stale_[index] = true;
}

const NTFSBitmapFreeRangeEntry& NTFSBitmap::entry(std::uint64_t index)
{
    if (stale_[index]) {
        index_[index] = summarise(effective(index).data(), nodeLength(index));
        stale_[index] = false;
    }
    return index_[index];
}

void NTFSBitmap::resummariseRange(std::uint64_t start, std::uint64_t count)
{
    if (count == 0)
        return;
    for (std::uint64_t index = start / kNodeBits; index <= (start + count - 1) / kNodeBits; ++index)
        resummarise(index);
}

bool NTFSBitmap::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    if (!stream_ || stream_->getLength() * 8 < bitmapSize_)
        return false;
    index_.assign(static_cast<std::size_t>(nodeCount()), {});
    stale_.assign(index_.size(), true);
    freeBits_ = 0;
    for (std::uint64_t index = 0; index < index_.size(); ++index)
        freeBits_ += entry(index).free;
    allocatedBits_ = bitmapSize_ - freeBits_;
    reservedBits_ = 0;
    for (const NTFSReservedBitRange* range : applied_)
        reservedBits_ += range->getLength();
    calculateHighestAllocatedBit();
    return true;
}

void NTFSBitmap::dropNodesFrom(std::uint64_t bit)
{
    const std::uint64_t first = bit / kNodeBits;
    std::vector<std::uint64_t> keys;
    for (std::uint64_t key = nodes_.leastRecent(); key != nodes_.kEnd; key = nodes_.newerThan(key).first)
        if (key >= first)
            keys.push_back(key);
    for (const std::uint64_t key : keys) {
        std::shared_ptr<Node> dropped = *nodes_.find(key);
        nodes_.erase(key);
        if (dropped->dirty && !writeNode(key, *dropped))
            writeFailed_ = true;
    }
}

void NTFSBitmap::setBitmapSize(std::uint64_t bits)
{
    Core::TraceScope trace(kClassName, "setBitmapSize");
    dropNodesFrom(0);
    bitmapSize_ = bits;
    if (!detect())
        throwNTFSUnexpectedError(kSource, __LINE__);
}

std::uint64_t NTFSBitmap::calculateHighestAllocatedBit()
{
    highestAllocatedBit_ = 0;
    for (std::uint64_t index = 0; index < index_.size(); ++index) {
        const NTFSBitmapFreeRangeEntry& e = entry(index);
        if (e.free < e.length)
            highestAllocatedBit_ = index * kNodeBits + e.length - e.trailing - 1;
    }
    return highestAllocatedBit_;
}

bool NTFSBitmap::writeNode(std::uint64_t index, Node& n)
{
    try {
        if (stream_->writeAt(index * kNodeBytes, n.bytes.data(), n.bytes.size(), true) != n.bytes.size())
            return false;
    } catch (const Core::GeneralException&) {
        return false;
    }
    n.dirty = false;
    return true;
}

bool NTFSBitmap::isReserved(std::uint64_t bit) const
{
    for (const NTFSReservedBitRange* range : applied_)
        if (bit >= range->getStart() && bit - range->getStart() < range->getLength())
            return true;
    return false;
}

bool NTFSBitmap::checkAllocated(std::uint64_t bit)
{
    if (bit >= bitmapSize_ || isReserved(bit))
        return true;
    const Node& n = node(bit / kNodeBits);
    const std::uint64_t within = bit % kNodeBits;
    return within / 8 >= n.bytes.size() || isSet(n.bytes.data(), within);
}

std::uint64_t NTFSBitmap::findNextForwardRunClear(std::uint64_t position, std::uint64_t& first)
{
    first = kNone;
    for (std::uint64_t index = position / kNodeBits; index < index_.size(); ++index) {
        const NTFSBitmapFreeRangeEntry e = entry(index);
        const std::uint64_t start = index * kNodeBits;
        const auto from = static_cast<std::uint32_t>(std::max(position, start) - start);
        if (e.free == 0 || from >= e.length)
            continue;
        std::uint32_t runStart = 0;
        std::uint32_t runLength = 0;
        if (from < e.leading) {
            runStart = from;
            runLength = e.leading - from;
        } else if (e.trailing != 0 && from >= e.length - e.trailing) {
            runStart = from;
            runLength = e.length - from;
        } else {
            const std::vector<std::uint8_t>& bytes = effective(index);
            forEachClearRun(bytes.data(), e.length, from, [&](std::uint32_t s, std::uint32_t l) {
                runStart = s;
                runLength = l;
                return false;
            });
            if (runLength == 0)
                continue;
        }
        first = start + runStart;
        std::uint64_t length = runLength;
        // A run that reaches its node's end goes on into the next nodes.
        for (std::uint64_t next = index + 1; runStart + runLength == e.length && next < index_.size(); ++next) {
            const NTFSBitmapFreeRangeEntry& n = entry(next);
            length += n.leading;
            if (n.leading != n.length)
                break;
        }
        return length;
    }
    return 0;
}

bool NTFSBitmap::checkContiguousDeallocatedRun(std::uint64_t count, std::uint64_t start)
{
    if (count == 0)
        return true;
    std::uint64_t first = 0;
    return findNextForwardRunClear(start, first) >= count && first == start;
}

bool NTFSBitmap::checkContiguousAllocatedRun(std::uint64_t count, std::uint64_t start)
{
    if (start >= bitmapSize_)
        return true;
    return countFreeBits(start, std::min(count, bitmapSize_ - start)) == 0;
}

std::uint64_t NTFSBitmap::countFreeBits(std::uint64_t start, std::uint64_t count)
{
    const std::uint64_t end = start + count;
    std::uint64_t total = 0;
    for (std::uint64_t p = start; p < end;) {
        std::uint64_t first = 0;
        const std::uint64_t length = findNextForwardRunClear(p, first);
        if (length == 0 || first >= end)
            break;
        total += std::min(length, end - first);
        p = first + length;
    }
    return total;
}

std::uint64_t NTFSBitmap::countAllocatedBits(std::uint64_t start, std::uint64_t count)
{
    return count - countFreeBits(start, count);
}

void NTFSBitmap::setBits(std::uint64_t start, std::uint64_t count, bool value)
{
    if (start > bitmapSize_ || count > bitmapSize_ - start)
        throwNTFSUnexpectedError(kSource, __LINE__);
    for (std::uint64_t bit = start; bit < start + count;) {
        const std::uint64_t index = bit / kNodeBits;
        Node& n = node(index);
        const std::uint64_t end = std::min(start + count, (index + 1) * kNodeBits);
        for (; bit < end; ++bit) {
            const std::uint64_t within = bit % kNodeBits;
            std::uint8_t& byte = n.bytes[within / 8];
            const auto mask = static_cast<std::uint8_t>(1u << (within % 8));
            if (((byte & mask) != 0) == value)
                continue;
            byte = static_cast<std::uint8_t>(value ? byte | mask : byte & ~mask);
            n.dirty = true;
            allocatedBits_ += value ? 1 : -1;
            freeBits_ += value ? -1 : 1;
        }
        resummarise(index);
    }
}

void NTFSBitmap::allocateContiguousRun(std::uint64_t start, std::uint64_t count)
{
    if (count == 0)
        return;
    setBits(start, count, true);
    highestAllocatedBit_ = std::max(highestAllocatedBit_, start + count - 1);
}

void NTFSBitmap::deallocateContiguousRun(std::uint64_t start, std::uint64_t count)
{
    if (count == 0)
        return;
    setBits(start, count, false);
    if (start <= highestAllocatedBit_ && highestAllocatedBit_ < start + count)
        calculateHighestAllocatedBit();
}

std::optional<std::uint64_t> NTFSBitmap::findContiguousRun(std::uint64_t count, std::uint64_t hint)
{
    if (count == 0 || count > freeBits_)
        return std::nullopt;
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint64_t from = pass == 0 ? std::min(hint, bitmapSize_) : 0;
        const std::uint64_t to = pass == 0 ? bitmapSize_ : std::min(hint + count, bitmapSize_);
        for (std::uint64_t p = from; p < to;) {
            std::uint64_t first = 0;
            const std::uint64_t length = findNextForwardRunClear(p, first);
            if (length == 0 || first >= to)
                break;
            if (length >= count)
                return first;
            p = first + length;
        }
    }
    return std::nullopt;
}

std::uint64_t NTFSBitmap::findRunByIndex(std::uint64_t& length)
{
    if (freeBits_ == 0 || length == 0) {
        length = 0;
        return kNone;
    }
    // The smallest fitting run of the first node that holds one.
    for (std::uint64_t index = 0; index < index_.size(); ++index) {
        if (entry(index).largest < length)
            continue;
        const std::vector<std::uint8_t>& bytes = effective(index);
        std::uint32_t best = 0;
        std::uint32_t bestLength = 0;
        forEachClearRun(bytes.data(), index_[index].length, 0, [&](std::uint32_t s, std::uint32_t l) {
            if (l >= length && (bestLength == 0 || l < bestLength)) {
                best = s;
                bestLength = l;
            }
            return bestLength != length;
        });
        return index * kNodeBits + best;
    }
    // Runs across node boundaries, else the largest there is.
    std::uint64_t largest = 0;
    std::uint64_t largestStart = kNone;
    std::uint64_t largestNode = kNone;
    for (std::uint64_t index = 0; index < index_.size(); ++index) {
        const NTFSBitmapFreeRangeEntry e = entry(index);
        if (e.trailing != 0 && e.trailing != e.length) {
            std::uint64_t first = 0;
            const std::uint64_t run = findNextForwardRunClear(index * kNodeBits + e.length - e.trailing, first);
            if (run >= length)
                return first;
            if (run > largest) {
                largest = run;
                largestStart = first;
                largestNode = kNone;
            }
        }
        if (e.largest > largest) {
            largest = e.largest;
            largestNode = index;
        }
    }
    if (largestNode != kNone) {
        const std::vector<std::uint8_t>& bytes = effective(largestNode);
        forEachClearRun(bytes.data(), index_[largestNode].length, 0, [&](std::uint32_t s, std::uint32_t l) {
            if (l != largest)
                return true;
            largestStart = largestNode * kNodeBits + s;
            return false;
        });
    }
    length = largestStart == kNone ? 0 : largest;
    return largestStart;
}

std::uint64_t NTFSBitmap::findContiguousRun(std::uint64_t& length, const std::uint64_t* hint)
{
    if (sequential_) {
        const std::uint64_t p = hint ? *hint : nextSearchPosition_;
        std::uint64_t first = 0;
        const std::uint64_t run = findNextForwardRunClear(p, first);
        if (run != 0) {
            length = run;
            return first;
        }
        if (p == 0) {
            length = 0;
            return kNone;
        }
    } else if (hint) {
        const std::uint64_t h = bitmapSize_ != 0 && *hint < bitmapSize_ - 1 ? *hint : 0;
        std::uint64_t first = 0;
        const std::uint64_t run = findNextForwardRunClear(h, first);
        if (run != 0 && first == h) {
            length = run;
            return h;
        }
    }
    return findRunByIndex(length);
}

std::uint64_t NTFSBitmap::findAndAllocateContiguousRun(std::uint64_t& count, const std::uint64_t* hint)
{
    if (allocationCeiling_ != kNone && allocatedBits_ + count > allocationCeiling_) {
        count = 0;
        return kNone;
    }
    std::uint64_t length = count;
    const std::uint64_t start = findContiguousRun(length, hint);
    if (start == kNone)
        return kNone;
    count = std::min(count, length);
    allocateContiguousRun(start, count);
    nextSearchPosition_ = start + count;
    return start;
}

NTFSReservedBitRangeHandle NTFSBitmap::getReservedRange(std::uint64_t start, std::uint64_t length)
{
    NTFSReservedBitRangeHandle range(new NTFSReservedBitRange(this, start, length), this);
    auto at = std::find_if(reserved_.begin(), reserved_.end(),
                           [start](const auto& r) { return r->getStart() > start; });
    reserved_.insert(at, range);
    return range;
}

void NTFSBitmap::applyReservedRange(NTFSReservedBitRange& range)
{
    range.setRemovedFromBitmap(false);
    applied_.push_back(&range);
    resummariseRange(range.getStart(), range.getLength());
    freeBits_ -= range.getLength();
    allocatedBits_ += range.getLength();
    reservedBits_ += range.getLength();
    highestAllocatedBit_ = std::max(highestAllocatedBit_, range.getStart() + range.getLength() - 1);
}

void NTFSBitmap::removeReservedRange(NTFSReservedBitRange& range)
{
    applied_.erase(std::remove(applied_.begin(), applied_.end(), &range), applied_.end());
    range.setRemovedFromBitmap(true);
    resummariseRange(range.getStart(), range.getLength());
    freeBits_ += range.getLength();
    allocatedBits_ -= range.getLength();
    reservedBits_ -= range.getLength();
    if (range.getStart() <= highestAllocatedBit_ && highestAllocatedBit_ - range.getStart() < range.getLength())
        calculateHighestAllocatedBit();
}

void NTFSBitmap::notifyDecrement(NTFSReservedBitRange* range, std::uint32_t count)
{
    if (count != 1)
        return;
    auto at = std::find_if(reserved_.begin(), reserved_.end(), [range](const auto& r) { return r.get() == range; });
    if (at == reserved_.end())
        return;
    NTFSReservedBitRangeHandle last = std::move(*at);
    reserved_.erase(at);
    last.setOwner(nullptr);
    if (range->getLength() != 0 && !range->isRemovedFromBitmap())
        removeReservedRange(*range);
}

bool NTFSBitmap::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    bool written = !writeFailed_;
    writeFailed_ = false;
    for (std::uint64_t key = nodes_.leastRecent(); key != nodes_.kEnd; key = nodes_.newerThan(key).first) {
        Node& n = **nodes_.find(key);
        if (n.dirty && !writeNode(key, n))
            written = false;
    }
    return written;
}

} // namespace Tovra::Filesystem
