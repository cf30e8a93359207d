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
} // namespace

NTFSBitmap::NTFSBitmap(std::shared_ptr<NTFSAttribute> stream, std::uint64_t bitmapSize)
    : stream_(std::move(stream)), bitmapSize_(bitmapSize)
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

bool NTFSBitmap::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    if (!stream_ || stream_->getLength() * 8 < bitmapSize_)
        return false;
    allocatedBits_ = 0;
    for (std::uint64_t index = 0; index * kNodeBits < bitmapSize_; ++index) {
        const Node& n = node(index);
        allocatedBits_ += countSetBits(n.bytes.data(), n.bytes.size(), bitmapSize_ - index * kNodeBits);
    }
    freeBits_ = bitmapSize_ - allocatedBits_;
    return true;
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

bool NTFSBitmap::checkAllocated(std::uint64_t bit)
{
    if (bit >= bitmapSize_)
        return true;
    const Node& n = node(bit / kNodeBits);
    const std::uint64_t within = bit % kNodeBits;
    return within / 8 >= n.bytes.size() || (n.bytes[within / 8] >> (within % 8) & 1) != 0;
}

bool NTFSBitmap::checkContiguousDeallocatedRun(std::uint64_t count, std::uint64_t start)
{
    for (std::uint64_t bit = start; bit < start + count; ++bit)
        if (checkAllocated(bit))
            return false;
    return true;
}

bool NTFSBitmap::checkContiguousAllocatedRun(std::uint64_t count, std::uint64_t start)
{
    for (std::uint64_t bit = start; bit < start + count; ++bit)
        if (!checkAllocated(bit))
            return false;
    return true;
}

void NTFSBitmap::setBits(std::uint64_t start, std::uint64_t count, bool value)
{
    if (start > bitmapSize_ || count > bitmapSize_ - start)
        throwNTFSUnexpectedError(kSource, __LINE__);
    for (std::uint64_t bit = start; bit < start + count; ++bit) {
        Node& n = node(bit / kNodeBits);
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
}

void NTFSBitmap::allocateContiguousRun(std::uint64_t start, std::uint64_t count)
{
    setBits(start, count, true);
}

void NTFSBitmap::deallocateContiguousRun(std::uint64_t start, std::uint64_t count)
{
    setBits(start, count, false);
}

std::optional<std::uint64_t> NTFSBitmap::findContiguousRun(std::uint64_t count, std::uint64_t hint)
{
    if (count == 0 || count > freeBits_)
        return std::nullopt;
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint64_t from = pass == 0 ? std::min(hint, bitmapSize_) : 0;
        const std::uint64_t to = pass == 0 ? bitmapSize_ : std::min(hint + count, bitmapSize_);
        std::uint64_t run = 0;
        for (std::uint64_t bit = from; bit < to; ++bit) {
            run = checkAllocated(bit) ? 0 : run + 1;
            if (run == count)
                return bit + 1 - count;
        }
    }
    return std::nullopt;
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
