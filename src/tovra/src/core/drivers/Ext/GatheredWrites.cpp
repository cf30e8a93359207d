/*
 * Holds block runs in runs_, a map keyed by first block, and passes each on through send, which
 * picks the hand or the writer by length. write first tries to place its bytes in the run that
 * starts at or before them; failing that, writeOverlapping clears the way and the bytes start a
 * new run or go straight out. bytes_ counts what is held and sets off flush once it reaches
 * mostBytes_. Buffers of long runs circulate through keep and fresh. Destruction writes nothing,
 * so the owner must call flush first.
 */
#include "tovra/src/core/drivers/Ext/GatheredWrites.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Tovra::Ext {

GatheredWrites::GatheredWrites(std::uint32_t blockSize, std::size_t mostBytes, Writer writer, Hand hand,
                               std::size_t takeBytes)
    : blockSize_(blockSize), mostBytes_(mostBytes), writer_(std::move(writer)), hand_(std::move(hand)),
      takeBytes_(takeBytes)
{
}

// With takeBytes_ left at 0 a hand takes runs of every length; without a hand the answer is false.
bool GatheredWrites::handed(std::uint64_t count) const noexcept
{
    return hand_ && count * blockSize_ >= takeBytes_;
}

void GatheredWrites::write(std::uint64_t first, std::uint64_t count, Disk::UnfilledPageBytes& bytes)
{
    if (count * blockSize_ < mostBytes_ || !handed(count) || bytes.size() < count * blockSize_) {
        write(first, count, bytes.data());
        return;
    }
    // Older gathered bytes of these blocks must leave before the hand runs, or a later flush would
    // put them over the newer ones.
    writeOverlapping(first, first + count);
    hand_(first, count, bytes);
}

void GatheredWrites::send(std::map<std::uint64_t, Disk::UnfilledPageBytes>::iterator run)
{
    // Counted before the hand runs, since it may leave a buffer of another size, while bytes_ must
    // fall by what was gathered.
    const std::uint64_t blocks = run->second.size() / blockSize_;
    if (handed(blocks))
        hand_(run->first, blocks, run->second);
    else
        writer_(run->first, blocks, run->second.data());
    // Reached when the write returned: one that raises leaves the run in runs_ and still counted,
    // so a later flush tries it again.
    bytes_ -= static_cast<std::size_t>(blocks * blockSize_);
    keep(run->second);
    runs_.erase(run);
}

void GatheredWrites::grow(Disk::UnfilledPageBytes& held, std::size_t bytes)
{
    // A long run moves into a kept buffer, or into one of the gather's size
    // (a buffer past it would be one of the system's own, paged in afresh
    // for every run); a short one doubles.
    if (bytes <= kLongRun) {
        // With 64 KiB held and full and 4 KiB to add, the room becomes 128 KiB. The caller has
        // checked that bytes fits mostBytes_, so the cap can't cut below what is needed.
        held.reserve(std::min(std::max(2 * held.capacity(), bytes), mostBytes_));
        return;
    }
    // The copy comes before keep, which may swap held's memory away; the last swap then gives the
    // run its longer buffer.
    Disk::UnfilledPageBytes longer = fresh(held.data(), held.size(), bytes);
    keep(held);
    held.swap(longer);
}

Disk::UnfilledPageBytes GatheredWrites::fresh(const std::uint8_t* bytes, std::size_t length, std::size_t room)
{
    Disk::UnfilledPageBytes buffer;
    if (room > kLongRun) {
        auto roomy = std::find_if(kept_.begin(), kept_.end(), [&](const auto& b) { return b.capacity() >= room; });
        if (roomy != kept_.end()) {
            buffer.swap(*roomy);
            kept_.erase(roomy);
        } else {
            buffer.reserve(std::max(room, mostBytes_));
        }
    }
    buffer.assign(bytes, bytes + length);
    return buffer;
}

void GatheredWrites::keep(Disk::UnfilledPageBytes& bytes)
{
    // Short buffers go back to the heap, which hands them out again at once.
    if (bytes.capacity() <= kLongRun)
        return;
    if (kept_.size() < kKept) {
        kept_.emplace_back();
        kept_.back().swap(bytes);
        return;
    }
    // The larger ones stay.
    auto smallest = std::min_element(kept_.begin(), kept_.end(),
                                     [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    // A buffer no larger than the smallest kept one stays with the caller, which lets it go.
    if (smallest->capacity() < bytes.capacity())
        smallest->swap(bytes);
}

void GatheredWrites::write(std::uint64_t first, std::uint64_t count, const std::uint8_t* bytes)
{
    if (count == 0)
        return;
    const std::uint64_t end = first + count;
    const std::size_t length = static_cast<std::size_t>(count * blockSize_);
    // upper_bound finds the first run starting past first, so just the run before it can contain
    // first or end there. With a run of blocks 100 to 107, a write of 104 to 105 is copied into
    // it, and one of 108 to 111 joins it if the next run starts at 112 or later and the sum fits
    // mostBytes_.
    auto after = runs_.upper_bound(first);
    if (after != runs_.begin()) {
        auto run = std::prev(after);
        const std::uint64_t runEnd = run->first + run->second.size() / blockSize_;
        const bool clearOfNext = after == runs_.end() || after->first >= end;
        if (end <= runEnd) {
            std::memcpy(run->second.data() + (first - run->first) * blockSize_, bytes, length);
            return;
        }
        if (first == runEnd && clearOfNext && run->second.size() + length <= mostBytes_) {
            Disk::UnfilledPageBytes& held = run->second;
            if (held.size() + length > held.capacity())
                grow(held, held.size() + length);
            held.insert(held.end(), bytes, bytes + length);
            bytes_ += length;
            if (bytes_ >= mostBytes_)
                flush();
            return;
        }
    }
    // Anything it overlaps leaves first, so that the device sees the writes in order.
    writeOverlapping(first, end);
    if (length >= mostBytes_) {
        writer_(first, count, bytes);
        return;
    }
    // A run that started at first has left by now, so emplace can't find the key taken and drop
    // the bytes.
    runs_.emplace(first, fresh(bytes, length, length));
    bytes_ += length;
    if (bytes_ >= mostBytes_)
        flush();
}

void GatheredWrites::writeOverlapping(std::uint64_t first, std::uint64_t end)
{
    // The run before may reach over first, so the walk begins one back; if it ends at or before
    // first it is skipped and stays gathered.
    auto run = runs_.upper_bound(first);
    if (run != runs_.begin())
        --run;
    while (run != runs_.end() && run->first < end) {
        const std::uint64_t blocks = run->second.size() / blockSize_;
        if (run->first + blocks <= first) {
            ++run;
            continue;
        }
        // send erases the run and its iterator, so the walk looks up its place again from the
        // block after it.
        const std::uint64_t next = run->first + blocks;
        send(run);
        run = runs_.lower_bound(next);
    }
}

void GatheredWrites::flush()
{
    // A failed write leaves the runs after it gathered.
    while (!runs_.empty())
        send(runs_.begin());
}

void GatheredWrites::overlay(std::uint64_t first, std::uint64_t count, std::uint8_t* out) const
{
    overlayBytes(first * blockSize_, static_cast<std::size_t>(count * blockSize_), out);
}

void GatheredWrites::overlayBytes(std::uint64_t offset, std::size_t count, std::uint8_t* out) const
{
    if (runs_.empty() || count == 0)
        return;
    const std::uint64_t end = offset + count;
    auto run = runs_.upper_bound(offset / blockSize_);
    if (run != runs_.begin())
        --run;
    // The range may begin or end inside a block. With 1024-byte blocks, offset 1536 and count
    // 1024, a run at block 2 covers bytes 2048 to 2559 of the range, which land at out + 512.
    for (; run != runs_.end() && run->first * blockSize_ < end; ++run) {
        const std::uint64_t runStart = run->first * blockSize_;
        const std::uint64_t runEnd = runStart + run->second.size();
        const std::uint64_t from = std::max(offset, runStart);
        const std::uint64_t to = std::min(end, runEnd);
        if (from < to)
            std::memcpy(out + (from - offset), run->second.data() + (from - runStart),
                        static_cast<std::size_t>(to - from));
    }
}

} // namespace Tovra::Ext
