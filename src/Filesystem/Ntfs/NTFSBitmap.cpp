#include "Filesystem/Ntfs/NTFSBitmap.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Status/ClassLog.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSBitmap";
constexpr const char* kSource = "src/Filesystem/NTFSBitmap";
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

void NTFSReservedBitRange::checkAndApplyToNewNode(std::shared_ptr<NTFSBitmapNode> node) const
{
    if (length_ == 0 || removed_)
        return;
    const std::uint64_t nodeEnd = node->getFirstBit() + node->getLengthBits();
    const std::uint64_t from = std::max(start_, node->getFirstBit());
    const std::uint64_t to = std::min(start_ + length_, nodeEnd);
    if (from < to)
        node->addReservedRange(from, to - from);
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
    try {
        if (!flush())
            writeClassLog(kClassName, 3, "Bitmap not written\n");
    } catch (const Core::GeneralException&) {
        writeClassLog(kClassName, 3, "Bitmap not written\n");
    }
    nodeCache_.clear();
    freeRangeIndex_.reset();
    for (auto& range : reserved_)
        range.setOwner(nullptr);
    reserved_.clear();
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

void NTFSBitmap::dropNode(std::list<std::shared_ptr<NTFSBitmapNode>>::iterator at)
{
    std::shared_ptr<NTFSBitmapNode> node = std::move(*at);
    nodeCache_.erase(at);
    if (node->getFirstBit() == currentNodeStart_) {
        currentNodeStart_ = kNone;
        currentNodeLength_ = 0;
    }
    if (node.use_count() != 1 || !node->isDirty())
        return;
    try {
        node->flush();
    } catch (const Core::GeneralException&) {
        writeFailed_ = true;
    }
}

std::shared_ptr<NTFSBitmapNode> NTFSBitmap::getNodeContaining(std::uint64_t bit)
{
    if (bit >= currentNodeStart_ && bit - currentNodeStart_ < currentNodeLength_)
        return nodeCache_.front();
    if (bit >= bitmapSize_)
        throwNTFSUnexpectedError(kSource, 385);
    for (auto it = nodeCache_.begin(); it != nodeCache_.end(); ++it) {
        const NTFSBitmapNode& node = **it;
        if (bit >= node.getFirstBit() && bit - node.getFirstBit() < node.getLengthBits()) {
            nodeCache_.splice(nodeCache_.begin(), nodeCache_, it);
            currentNodeStart_ = node.getFirstBit();
            currentNodeLength_ = node.getLengthBits();
            return nodeCache_.front();
        }
    }
    auto node = std::make_shared<NTFSBitmapNode>(this, bit);
    if (!node->detect(NTFSBitmapNode::kNodeBits))
        throwNTFSUnexpectedError(kSource, 385);
    for (const NTFSReservedBitRangeHandle& range : reserved_)
        range->checkAndApplyToNewNode(node);
    if (nodeCache_.size() >= kCachedNodes)
        dropNode(std::prev(nodeCache_.end()));
    nodeCache_.push_front(node);
    currentNodeStart_ = node->getFirstBit();
    currentNodeLength_ = node->getLengthBits();
    return node;
}

NTFSBitmapNodeEntry* NTFSBitmap::getNodeIndexEntryContaining(std::uint64_t bit)
{
    const std::uint64_t node = bit / kNodeBits;
    if (!freeRangeIndex_ || bit >= bitmapSize_ || node >= freeRangeIndex_->getEntryCount())
        return nullptr;
    return freeRangeIndex_->getNodeEntry(node);
}

const NTFSBitmapNodeEntry& NTFSBitmap::entryAt(std::uint64_t position)
{
    NTFSBitmapNodeEntry* entry = getNodeIndexEntryContaining(position);
    if (!entry)
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (entry->lengthBits == 0)
        getNodeContaining(position);
    return *entry;
}

void NTFSBitmap::recount()
{
    freeBits_ = 0;
    allocatedBits_ = 0;
    const std::uint64_t nodes = nodeCount();
    for (std::uint64_t i = 0; i < nodes; ++i) {
        const NTFSBitmapNodeEntry& e = *freeRangeIndex_->getNodeEntry(i);
        freeBits_ += e.freeBits;
        allocatedBits_ += e.lengthBits - e.freeBits;
    }
    reservedBits_ = 0;
    for (const NTFSReservedBitRangeHandle& range : reserved_)
        if (!range->isRemovedFromBitmap())
            reservedBits_ += range->getLength();
    calculateHighestAllocatedBit();
}

bool NTFSBitmap::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    if (!stream_ || stream_->getLength() * 8 < bitmapSize_)
        return false;
    // A bitmap is kept on its volume: it holds no more bytes than the volume.
    if (const NTFSFilesystem* volume = stream_->getFilesystem();
        volume && stream_->getLength() > volume->getTotalClusters() * volume->getBytesPerCluster())
        return false;
    freeRangeIndex_ = std::make_unique<NTFSBitmapFreeRangeIndex>(this);
    if (!freeRangeIndex_->detect())
        throwNTFSUnexpectedError(kSource, 137);
    recount();
    return true;
}

void NTFSBitmap::dropNodesFrom(std::uint64_t bit)
{
    const std::uint64_t first = bit / kNodeBits * kNodeBits;
    for (auto it = nodeCache_.begin(); it != nodeCache_.end();) {
        auto next = std::next(it);
        if ((*it)->getFirstBit() >= first)
            dropNode(it);
        it = next;
    }
}

void NTFSBitmap::setBitmapSize(std::uint64_t bits)
{
    Core::TraceScope trace(kClassName, "setBitmapSize");
    dropNodesFrom(0);
    bitmapSize_ = bits;
    currentNodeStart_ = kNone;
    currentNodeLength_ = 0;
    if (!freeRangeIndex_)
        freeRangeIndex_ = std::make_unique<NTFSBitmapFreeRangeIndex>(this);
    if (!freeRangeIndex_->detect())
        throwNTFSUnexpectedError(kSource, 94);
    recount();
}

void NTFSBitmap::setIndexUpdatesSuspended(bool suspended)
{
    if (!indexUpdatesSuspended_) {
        indexUpdatesSuspended_ = suspended;
        return;
    }
    if (!suspended) {
        indexUpdatesSuspended_ = false;
        if (freeRangeIndex_ && !freeRangeIndex_->detect())
            throwNTFSUnexpectedError(kSource, 303);
    }
}

std::uint64_t NTFSBitmap::calculateHighestAllocatedBit()
{
    highestAllocatedBit_ = 0;
    const std::uint64_t nodes = freeRangeIndex_ ? std::min(nodeCount(), freeRangeIndex_->getEntryCount()) : 0;
    for (std::uint64_t i = 0; i < nodes; ++i) {
        const NTFSBitmapNodeEntry& e = *freeRangeIndex_->getNodeEntry(i);
        if (e.freeBits < e.lengthBits)
            highestAllocatedBit_ = i * kNodeBits + e.lengthBits - e.trailingFreeRun - 1;
    }
    return highestAllocatedBit_;
}

bool NTFSBitmap::isReserved(std::uint64_t bit) const
{
    for (const NTFSReservedBitRangeHandle& range : reserved_)
        if (!range->isRemovedFromBitmap() && bit >= range->getStart() && bit - range->getStart() < range->getLength())
            return true;
    return false;
}

bool NTFSBitmap::checkAllocated(std::uint64_t bit)
{
    return checkContiguousAllocatedRun(1, bit);
}

std::uint64_t NTFSBitmap::findNextForwardRunClear(std::uint64_t position, std::uint64_t& first)
{
    std::uint64_t s = position;
    std::uint64_t e = position;
    std::uint64_t q = position;
    while (q < bitmapSize_ && s == e) {
        const std::uint64_t n = q / kNodeBits * kNodeBits;
        const NTFSBitmapNodeEntry& entry = entryAt(q);
        if (entry.freeBits == 0) {
            s = e = q = n + entry.lengthBits;
        } else if (s < n + entry.leadingFreeRun) {
            e = n + entry.leadingFreeRun;
            q = n + entry.lengthBits;
        } else if (s > n + entry.lengthBits - entry.trailingFreeRun) {
            e = q = n + entry.lengthBits;
        } else {
            std::uint64_t x = 0;
            const std::uint64_t l = getNodeContaining(q)->findNextForwardRunClear(s, x);
            if (l != 0) {
                s = x;
                e = x + l;
            } else {
                s = e = n + entry.lengthBits;
            }
            q = n + entry.lengthBits;
        }
    }
    // A run that reaches its node's end goes on into the next nodes.
    while (q < bitmapSize_ && q == e) {
        const NTFSBitmapNodeEntry& entry = entryAt(q);
        if (entry.leadingFreeRun == 0)
            break;
        e = q + entry.leadingFreeRun;
        q += entry.lengthBits;
    }
    if (s == e) {
        first = kNone;
        return 0;
    }
    first = s;
    return e - s;
}

std::uint64_t NTFSBitmap::findNextBackwardRunClear(std::uint64_t position, std::uint64_t& first)
{
    first = kNone;
    if (bitmapSize_ == 0)
        return 0;
    std::uint64_t p = std::min(position, bitmapSize_ - 1);
    for (;;) {
        const std::shared_ptr<NTFSBitmapNode> node = getNodeContaining(p);
        std::uint64_t low = 0;
        const std::uint64_t length = node->findNextBackwardRunClear(p, low);
        if (length == 0) {
            if (node->getFirstBit() == 0)
                return 0;
            p = node->getFirstBit() - 1;
            continue;
        }
        const std::uint64_t last = low + length - 1;
        // A run that starts on its node's first bit goes on into the nodes before.
        while (low % kNodeBits == 0 && low != 0) {
            const NTFSBitmapNodeEntry& previous = entryAt(low - 1);
            low -= previous.trailingFreeRun;
            if (previous.trailingFreeRun != previous.lengthBits)
                break;
        }
        first = low;
        return last - low + 1;
    }
}

bool NTFSBitmap::checkContiguousDeallocatedRun(std::uint64_t count, std::uint64_t start)
{
    // Bits past the bitmap are never free.
    if (start > bitmapSize_ || count > bitmapSize_ - start)
        return false;
    while (count > 0) {
        std::uint64_t n = count;
        if (!getNodeContaining(start)->checkDeallocated(start, n))
            return false;
        start += n;
        count -= n;
    }
    return true;
}

bool NTFSBitmap::checkContiguousAllocatedRun(std::uint64_t count, std::uint64_t start)
{
    while (count > 0 && start < bitmapSize_) {
        std::uint64_t n = count;
        if (!getNodeContaining(start)->checkAllocated(start, n))
            return false;
        start += n;
        count -= n;
    }
    return true;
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
    const std::uint64_t end = start + count;
    std::uint64_t total = 0;
    for (std::uint64_t p = start; p < end;) {
        std::uint64_t first = 0;
        std::uint64_t length = findNextForwardRunClear(p, first);
        if (length == 0) {
            first = end;
            length = 0;
        }
        if (first > p)
            total += std::min(first, end) - p;
        p = std::max(p, first + length);
        if (length == 0)
            break;
    }
    return total;
}

void NTFSBitmap::setRun(std::uint64_t start, std::uint64_t count, bool set)
{
    if (start > bitmapSize_ || count > bitmapSize_ - start)
        throwNTFSUnexpectedError(kSource, __LINE__);
    for (std::uint64_t p = start, rest = count; rest > 0;) {
        std::uint64_t n = rest;
        std::uint64_t changed = 0;
        const std::shared_ptr<NTFSBitmapNode> node = getNodeContaining(p);
        if (set)
            node->allocate(p, n, &changed);
        else
            node->deallocate(p, n, &changed);
        if (n == 0)
            throwNTFSUnexpectedError(kSource, __LINE__);
        // Bits that already had the value do not count again.
        freeBits_ = set ? freeBits_ - changed : freeBits_ + changed;
        allocatedBits_ = set ? allocatedBits_ + changed : allocatedBits_ - changed;
        p += n;
        rest -= n;
    }
}

void NTFSBitmap::allocateContiguousRun(std::uint64_t start, std::uint64_t count)
{
    if (count == 0)
        return;
    setRun(start, count, true);
    highestAllocatedBit_ = std::max(highestAllocatedBit_, start + count - 1);
}

void NTFSBitmap::deallocateContiguousRun(std::uint64_t start, std::uint64_t count)
{
    if (count == 0)
        return;
    setRun(start, count, false);
    if (start <= highestAllocatedBit_ && highestAllocatedBit_ - start < count)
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
    if (length == 0 || !freeRangeIndex_) {
        length = 0;
        return kNone;
    }
    return freeRangeIndex_->findContiguousRun(length);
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
        if (checkContiguousDeallocatedRun(1, h)) {
            std::uint64_t first = 0;
            length = findNextForwardRunClear(h, first);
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
    auto at =
        std::find_if(reserved_.begin(), reserved_.end(), [start](const auto& r) { return r->getStart() > start; });
    reserved_.insert(at, range);
    return range;
}

void NTFSBitmap::applyReservedRange(NTFSReservedBitRange& range)
{
    const std::uint64_t end = range.getStart() + range.getLength();
    for (std::uint64_t p = range.getStart(); p < end;) {
        const std::shared_ptr<NTFSBitmapNode> node = getNodeContaining(p);
        const std::uint64_t nodeEnd = node->getFirstBit() + node->getLengthBits();
        node->addReservedRange(p, std::min(end, nodeEnd) - p);
        p = nodeEnd;
    }
    range.setRemovedFromBitmap(false);
    freeBits_ -= range.getLength();
    allocatedBits_ += range.getLength();
    reservedBits_ += range.getLength();
    highestAllocatedBit_ = std::max(highestAllocatedBit_, end - 1);
}

void NTFSBitmap::removeReservedRange(NTFSReservedBitRange& range)
{
    const std::uint64_t end = range.getStart() + range.getLength();
    for (std::uint64_t p = range.getStart(); p < end;) {
        const std::shared_ptr<NTFSBitmapNode> node = getNodeContaining(p);
        const std::uint64_t nodeEnd = node->getFirstBit() + node->getLengthBits();
        node->releaseReservedRange(p, std::min(end, nodeEnd) - p);
        p = nodeEnd;
    }
    freeBits_ += range.getLength();
    allocatedBits_ -= range.getLength();
    reservedBits_ -= range.getLength();
    range.setRemovedFromBitmap(true);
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
    NTFSReservedBitRangeHandle last = *at;
    last.setOwner(nullptr);
    if (range->getLength() != 0 && !range->isRemovedFromBitmap())
        removeReservedRange(*range);
    reserved_.erase(at);
}

bool NTFSBitmap::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    bool written = !writeFailed_;
    writeFailed_ = false;
    for (const std::shared_ptr<NTFSBitmapNode>& node : nodeCache_) {
        try {
            node->flush();
        } catch (const Core::GeneralException&) {
            written = false;
        }
    }
    return written;
}

} // namespace Tovra::Filesystem
