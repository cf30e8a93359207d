#include "TovraImageFile/TovraImageFileCommon/HeldWrites.h"

#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Tovra {

HeldWrites::HeldWrites(Writer writer) : writer_(std::move(writer)) {}

HeldWrites::~HeldWrites()
{
    if (comparisons_ != nullptr)
        comparisons_->onPassed = nullptr;
}

void HeldWrites::holdFor(CrcComparisons* comparisons, std::uint32_t unitBytes)
{
    if (comparisons_ != nullptr)
        comparisons_->onPassed = nullptr;
    comparisons_ = comparisons;
    unitBytes_ = unitBytes;
    held_.clear();
    heldBytes_ = 0;
    heldMemory_ = 0;
    clearIndex();
    if (comparisons_ != nullptr)
        comparisons_->onPassed = [this](std::uint64_t passed) { release(passed); };
}

void HeldWrites::release(std::uint64_t passed)
{
    while (!held_.empty() && held_.front().waitsFor <= passed) {
        Held& write = held_.front();
        // A write that fails stays held, and the error goes on.
        writer_(write.first, write.count, write.bytes.data());
        heldBytes_ -= std::size_t{write.count} * unitBytes_;
        const auto [from, to] = byFirst_.equal_range(write.first);
        for (auto at = from; at != to; ++at)
            if (at->second == firstSeq_) {
                byFirst_.erase(at);
                break;
            }
        ++firstSeq_;
        heldMemory_ -= write.bytes.capacity();
        keepSpare(std::move(write.bytes));
        held_.pop_front();
    }
    if (held_.empty())
        clearIndex();
}

void HeldWrites::keepSpare(std::vector<std::uint8_t> bytes)
{
    // Held and spare buffers together keep at most as much memory as may be held.
    if (bytes.capacity() != 0 && heldMemory_ + spareBytes_ + bytes.capacity() <= mostHeldBytes) {
        spareBytes_ += bytes.capacity();
        spares_.push_back(std::move(bytes));
    }
}

void HeldWrites::clearIndex()
{
    byFirst_.clear();
    firstSeq_ = 0;
    longest_ = 0;
}

std::vector<std::uint8_t> HeldWrites::spare()
{
    if (spares_.empty())
        return {};
    // Its old bytes stay: a buffer taken back is read into whole.
    std::vector<std::uint8_t> bytes = std::move(spares_.back());
    spares_.pop_back();
    spareBytes_ -= bytes.capacity();
    return bytes;
}

void HeldWrites::limit()
{
    // Held buffers that grew, or came from the caller, leave the spares less room.
    while (!spares_.empty() && heldMemory_ + spareBytes_ > mostHeldBytes) {
        spareBytes_ -= spares_.back().capacity();
        spares_.pop_back();
    }
    while ((heldBytes_ > mostHeldBytes || heldMemory_ > mostHeldBytes) && comparisons_->compareOldest()) {
    }
}

bool HeldWrites::holds()
{
    if (comparisons_ == nullptr)
        return false;
    if (comparisons_->inFlight())
        return true;
    release(comparisons_->passed());
    return false;
}

bool HeldWrites::joinsLast(std::uint64_t first, std::size_t length) const
{
    if (held_.empty())
        return false;
    const Held& last = held_.back();
    return last.waitsFor == comparisons_->added() && last.first + last.count == first &&
           std::size_t{last.count} * unitBytes_ + length <= kJoinedBytes;
}

void HeldWrites::push(Held write)
{
    trimLast();
    byFirst_.emplace(write.first, firstSeq_ + held_.size());
    heldMemory_ += write.bytes.capacity();
    held_.push_back(std::move(write));
}

void HeldWrites::trimLast()
{
    // The last write is joined no more: a buffer much larger than its bytes
    // (a spare taken by a short write) gives way to one of their size.
    if (held_.empty())
        return;
    std::vector<std::uint8_t>& bytes = held_.back().bytes;
    bytes.resize(std::size_t{held_.back().count} * unitBytes_);
    if (bytes.capacity() - bytes.size() <= std::max(bytes.size(), kTrimmedSlack))
        return;
    std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
    heldMemory_ -= bytes.capacity() - exact.capacity();
    std::swap(bytes, exact);
    keepSpare(std::move(exact));
}

void HeldWrites::noteHeld(std::uint32_t count)
{
    longest_ = std::max(longest_, held_.back().count);
    heldBytes_ += std::size_t{count} * unitBytes_;
}

bool HeldWrites::hold(std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes)
{
    if (!holds())
        return false;
    const std::size_t length = std::size_t{count} * unitBytes_;
    if (!joinsLast(first, length))
        push({comparisons_->added(), first, 0, spare()});
    Held& last = held_.back();
    const std::size_t capacity = last.bytes.capacity();
    last.bytes.resize(std::size_t{last.count} * unitBytes_);
    last.bytes.insert(last.bytes.end(), bytes, bytes + length);
    heldMemory_ += last.bytes.capacity() - capacity;
    last.count += count;
    noteHeld(count);
    limit();
    return true;
}

bool HeldWrites::hold(std::uint64_t first, std::uint32_t count, std::vector<std::uint8_t>& bytes)
{
    const std::size_t length = std::size_t{count} * unitBytes_;
    if (!holds() || joinsLast(first, length))
        return hold(first, count, bytes.data());
    const std::size_t size = bytes.size();
    push({comparisons_->added(), first, count, std::move(bytes)});
    noteHeld(count);
    bytes = spare();
    bytes.resize(size);
    limit();
    return true;
}

void HeldWrites::overlay(std::uint64_t first, std::uint64_t count, std::uint8_t* out) const
{
    overlayBytes(first * unitBytes_, count * unitBytes_, out);
}

void HeldWrites::overlayBytes(std::uint64_t offset, std::size_t count, std::uint8_t* out) const
{
    if (held_.empty() || count == 0)
        return;
    const std::uint64_t firstUnit = offset / unitBytes_;
    const std::uint64_t endUnit = (offset + count + unitBytes_ - 1) / unitBytes_;
    // The held writes that reach into the range: none starts more than the
    // longest before it.
    found_.clear();
    const std::uint64_t from = firstUnit >= longest_ ? firstUnit - longest_ + 1 : 0;
    for (auto at = byFirst_.lower_bound(from); at != byFirst_.end() && at->first < endUnit; ++at)
        if (const Held& write = held_[at->second - firstSeq_]; write.first + write.count > firstUnit)
            found_.push_back(at->second);
    // Oldest first: the newest held write of a unit is what it holds.
    std::sort(found_.begin(), found_.end());
    for (const std::uint64_t seq : found_) {
        const Held& write = held_[seq - firstSeq_];
        const std::uint64_t start = write.first * unitBytes_;
        const std::uint64_t begin = std::max(offset, start);
        const std::uint64_t end =
            std::min<std::uint64_t>(offset + count, start + std::uint64_t{write.count} * unitBytes_);
        std::memcpy(out + (begin - offset), write.bytes.data() + (begin - start), end - begin);
    }
}

} // namespace Tovra
