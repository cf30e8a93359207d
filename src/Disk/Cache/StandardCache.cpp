#include "Disk/Cache/StandardCache.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Cache/ICacheCallback.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Errors/XDiskError.h"
#include "Utilities/AsyncIo/AsyncIo.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace Tovra::Disk {

namespace {
constexpr const char* kTraceClass = "StandardCache";
}

namespace {

constexpr std::uint64_t kSpan = StandardCache::kBlocksPerCacheBlock;
// The most one device transfer of the cache moves.
constexpr std::uint64_t kGatherBytes = 1024 * 1024;
// Consecutive writes of blocks no slot holds gather into a run of up to
// this many bytes, written behind in one transfer; a longer write goes to
// the device at once from the caller's bytes.
constexpr std::uint64_t kLongWriteBytes = 4 * 1024 * 1024;

// Waits for the transfer and lets it go: whether all its bytes moved.
bool finishedWhole(std::shared_ptr<Utilities::AsyncIo>& io, std::uint64_t bytes) noexcept
{
    bool whole = false;
    try {
        std::uint64_t moved = 0;
        whole = !io->waitForResult(&moved) && moved == bytes;
    } catch (...) {
        whole = false;
    }
    io.reset();
    return whole;
}

// Bits first to last - 1 of a cache block.
std::uint64_t rangeMask(std::uint64_t first, std::uint64_t last)
{
    const std::uint64_t width = last - first;
    return width >= 64 ? ~0ull : ((1ull << width) - 1) << first;
}

} // namespace

StandardCache::StandardCache(ICacheCallback& device, std::uint64_t bytesPerBlock, std::uint64_t cachedBlocks,
                             std::uint64_t sizeBytes, std::int32_t percent, std::shared_ptr<CacheMemory> memory)
    : device_(device), bytesPerBlock_(bytesPerBlock), cachedBlocks_(cachedBlocks), sizeBytes_(sizeBytes),
      percent_(percent), memory_(std::move(memory)),
      slotLimit_(static_cast<std::size_t>(sizeBytes / (kSpan * bytesPerBlock)))
{
    spareAheads_.reserve(kAheadsInFlight);
    spareBehinds_.reserve(kKeptBehinds);
    if (memory_) {
        memory_->add(this);
    }
}

StandardCache::~StandardCache()
{
    settleReadAhead();
    try {
        settleWriteBehind();
    } catch (const Core::XRuntime&) {
        // Dirty blocks are lost, as the header says.
    }
    if (memory_) {
        memory_->remove(this);
        memory_->give(sizeBytes_);
    }
}

std::uint64_t StandardCache::blocksIn(std::uint64_t index) const
{
    return std::min(kSpan, cachedBlocks_ - index * kSpan);
}

StandardCache::Slot* StandardCache::find(std::uint64_t index)
{
    auto found = byIndex_.find(index);
    return found == byIndex_.end() ? nullptr : found->second;
}

void StandardCache::touch(Slot& slot)
{
    ages_.splice(ages_.begin(), ages_, slot.age);
}

StandardCache::Slot& StandardCache::obtain(std::uint64_t index)
{
    if (Slot* slot = find(index)) {
        touch(*slot);
        return *slot;
    }
    Slot* slot = nullptr;
    if (slots_.size() < slotLimit_) {
        slots_.push_back(std::make_unique<Slot>());
        slot = slots_.back().get();
        slot->data.resize(static_cast<std::size_t>(kSpan * bytesPerBlock_));
        ages_.push_front(slot);
        slot->age = ages_.begin();
    } else {
        // The least recently used one goes; its dirty blocks are written first.
        slot = ages_.back();
        evict(*slot);
        byIndex_.erase(slot->index);
        touch(*slot);
    }
    slot->index = index;
    slot->valid = 0;
    slot->dirty = 0;
    byIndex_[index] = slot;
    return *slot;
}

std::size_t StandardCache::gatherLimit() const
{
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, kGatherBytes / (kSpan * bytesPerBlock_)));
}

std::size_t StandardCache::batchLimit() const
{
    return std::max<std::size_t>(1, std::min(gatherLimit(), slotLimit_ / 2));
}

bool StandardCache::held(std::uint64_t start, std::uint64_t end) const
{
    for (std::uint64_t block = start; block < end;) {
        const std::uint64_t index = block / kSpan;
        const auto found = byIndex_.find(index);
        if (found == byIndex_.end())
            return false;
        const std::uint64_t first = block - index * kSpan;
        const std::uint64_t last = std::min(end - index * kSpan, kSpan);
        const std::uint64_t mask = rangeMask(first, last);
        if ((found->second->valid & mask) != mask)
            return false;
        block = index * kSpan + last;
    }
    return true;
}

std::size_t StandardCache::aheadLimit() const
{
    return std::max<std::size_t>(1, std::min(gatherLimit(), slotLimit_ / (kAheadsInFlight + 1)));
}

const StandardCache::Ahead* StandardCache::aheadAt(std::uint64_t index) const
{
    for (const Ahead& ahead : aheads_) {
        if (index >= ahead.start / kSpan && index * kSpan < ahead.start + ahead.count)
            return &ahead;
    }
    return nullptr;
}

void StandardCache::startReadAhead(std::uint64_t end)
{
    const std::size_t batch = aheadLimit();
    // Not beside a write behind or a run, whose blocks it might read.
    if (!behinds_.empty() || runCount_ != 0 || end == 0 || end >= cachedBlocks_ || batch < 2)
        return;
    const std::uint64_t keep = (end - 1) / kSpan + 1;
    std::uint64_t index = keep;
    while (aheads_.size() < kAheadsInFlight) {
        // Past the cache blocks held or in flight, while they are fewer
        // than the batches kept in flight.
        for (;;) {
            if (index - keep >= batch * kAheadsInFlight || index * kSpan >= cachedBlocks_)
                return;
            if (const Ahead* flying = aheadAt(index)) {
                index = (flying->start + flying->count - 1) / kSpan + 1;
            } else if (held(index * kSpan, index * kSpan + blocksIn(index))) {
                ++index;
            } else {
                break;
            }
        }
        std::uint64_t last = index;
        while (last - index < batch && last * kSpan < cachedBlocks_ && find(last) == nullptr &&
               aheadAt(last) == nullptr)
            ++last;
        if (last == index)
            return;
        Ahead ahead;
        ahead.start = index * kSpan;
        ahead.count = (last - 1) * kSpan + blocksIn(last - 1) - ahead.start;
        ahead.keep = keep;
        ahead.buffer = takeSpare(spareAheads_);
        resizeExactly(ahead.buffer, static_cast<std::size_t>(ahead.count * bytesPerBlock_));
        try {
            ahead.io = device_.readAheadDevice(ahead.start, ahead.count, ahead.buffer.data());
        } catch (const Core::XRuntime&) {
            ahead.io.reset();
        }
        if (!ahead.io) {
            keepSpare(spareAheads_, ahead.buffer, kAheadsInFlight);
            return;
        }
        aheads_.push_back(std::move(ahead));
        index = last;
    }
}

void StandardCache::settleReadAhead() noexcept
{
    while (!aheads_.empty())
        settleFirstAhead();
}

void StandardCache::settleFirstAhead() noexcept
{
    Ahead ahead = std::move(aheads_.front());
    aheads_.pop_front();
    if (finishedWhole(ahead.io, ahead.count * bytesPerBlock_)) {
        const std::uint64_t firstIndex = ahead.start / kSpan;
        const std::uint64_t end = ahead.start + ahead.count;
        // Held ahead of the reads: the cache blocks from where the reads
        // are now up to the read-ahead's end; those already read make room.
        const std::uint64_t keepFrom = std::max(ahead.keep, readFrom_);
        try {
            for (std::uint64_t index = firstIndex; index * kSpan < end && find(index) == nullptr; ++index) {
                // The least recently used clean slot not held ahead makes room.
                if (slots_.size() >= slotLimit_) {
                    auto victim = std::find_if(ages_.rbegin(), ages_.rend(), [&](const Slot* slot) {
                        return slot->dirty == 0 && (slot->index < keepFrom || slot->index * kSpan >= end);
                    });
                    if (victim == ages_.rend())
                        break;
                    ages_.splice(ages_.end(), ages_, std::prev(victim.base()));
                }
                Slot& slot = obtain(index);
                std::memcpy(slot.data.data(), ahead.buffer.data() + (index * kSpan - ahead.start) * bytesPerBlock_,
                            static_cast<std::size_t>(blocksIn(index) * bytesPerBlock_));
                slot.valid = rangeMask(0, blocksIn(index));
            }
        } catch (...) {
            // No memory for a slot: the rest is read when asked for.
        }
    }
    keepSpare(spareAheads_, ahead.buffer, kAheadsInFlight);
}

std::vector<std::pair<StandardCache::Slot*, std::uint64_t>> StandardCache::followingDirty(const Slot& slot,
                                                                                          std::uint64_t first,
                                                                                          std::size_t entries) const
{
    std::vector<std::pair<Slot*, std::uint64_t>> following;
    const auto run = static_cast<std::uint64_t>(std::countr_one(slot.dirty >> first));
    if (first + run != blocksIn(slot.index))
        return following;
    for (std::uint64_t index = slot.index + 1; following.size() + 1 < entries; ++index) {
        const auto found = byIndex_.find(index);
        if (found == byIndex_.end() || (found->second->dirty & 1) == 0)
            break;
        const auto lead = static_cast<std::uint64_t>(std::countr_one(found->second->dirty));
        following.emplace_back(found->second, lead);
        if (lead < blocksIn(index))
            break;
    }
    return following;
}

void StandardCache::stage(const Slot& slot, std::uint64_t first, std::uint64_t run,
                          const std::vector<std::pair<Slot*, std::uint64_t>>& following, UnfilledPageBytes& into) const
{
    std::uint64_t total = run;
    for (const auto& [next, lead] : following)
        total += lead;
    resizeExactly(into, static_cast<std::size_t>(total * bytesPerBlock_));
    std::uint8_t* at = into.data();
    std::memcpy(at, slot.data.data() + first * bytesPerBlock_, static_cast<std::size_t>(run * bytesPerBlock_));
    at += run * bytesPerBlock_;
    for (const auto& [next, lead] : following) {
        std::memcpy(at, next->data.data(), static_cast<std::size_t>(lead * bytesPerBlock_));
        at += lead * bytesPerBlock_;
    }
}

std::size_t StandardCache::flushEntries() const
{
    const int entries = diskSetting(Utilities::Keys::kCacheFlushSize);
    return entries > 0 ? std::min(static_cast<std::size_t>(entries), gatherLimit()) : gatherLimit();
}

void StandardCache::writeBack(Slot& slot, std::uint64_t mask, std::size_t entries)
{
    std::uint64_t pending = slot.dirty & mask;
    while (pending != 0) {
        const auto first = static_cast<std::uint64_t>(std::countr_zero(pending));
        const auto run = static_cast<std::uint64_t>(std::countr_one(pending >> first));
        const std::uint64_t start = slot.index * kSpan + first;
        // A run that reaches the end of its cache block goes on into the
        // dirty blocks that start the following ones: one device write.
        std::vector<std::pair<Slot*, std::uint64_t>> following;
        if (mask == ~0ull)
            following = followingDirty(slot, first, entries);
        bool written = false;
        if (following.empty()) {
            written = device_.writeDevice(start, run, slot.data.data() + first * bytesPerBlock_, false, false, false);
        } else {
            stage(slot, first, run, following, staging_);
            written =
                device_.writeDevice(start, staging_.size() / bytesPerBlock_, staging_.data(), false, false, false);
        }
        if (!written) {
            throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>(
                                             "Cached blocks from " + std::to_string(start) + " were not written"));
        }
        for (const auto& [next, lead] : following)
            next->dirty &= ~rangeMask(0, lead);
        const std::uint64_t done = rangeMask(first, first + run);
        slot.dirty &= ~done;
        pending &= ~done;
    }
}

void StandardCache::evict(Slot& slot)
{
    if (slot.dirty == 0)
        return;
    const auto first = static_cast<std::uint64_t>(std::countr_zero(slot.dirty));
    const auto run = static_cast<std::uint64_t>(std::countr_one(slot.dirty >> first));
    // One run of dirty blocks goes behind; a slot with more is written at once.
    if (first + run < kSpan && (slot.dirty >> (first + run)) != 0) {
        settleWriteBehind();
        writeBack(slot, ~0ull, gatherLimit());
        return;
    }
    const auto following = followingDirty(slot, first, gatherLimit());
    std::uint64_t count = run;
    for (const auto& [next, lead] : following)
        count += lead;
    // Beside those in flight over other blocks; one over these blocks has
    // finished first. A settle that returns changed no slot.
    const std::uint64_t start = slot.index * kSpan + first;
    if (behindOver(start, start + count))
        settleWriteBehind();
    while (behinds_.size() >= kBehindsInFlight)
        settleFirstBehind();
    UnfilledPageBytes buffer = takeSpare(spareBehinds_);
    stage(slot, first, run, following, buffer);
    if (!startBehind(start, count, buffer)) {
        keepSpare(spareBehinds_, buffer, kKeptBehinds);
        settleWriteBehind();
        writeBack(slot, ~0ull, gatherLimit());
        return;
    }
    for (const auto& [next, lead] : following)
        next->dirty &= ~rangeMask(0, lead);
    slot.dirty = 0;
}

bool StandardCache::startBehind(std::uint64_t start, std::uint64_t count, UnfilledPageBytes& buffer)
{
    Behind behind;
    behind.start = start;
    behind.count = count;
    try {
        behind.io = device_.writeBehindDevice(start, behind.count, buffer.data());
    } catch (const Core::XRuntime&) {
        behind.io.reset();
    }
    if (!behind.io)
        return false;
    // The bytes in flight stay where they are: the buffer moves, its memory does not.
    behind.buffer.swap(buffer);
    behinds_.push_back(std::move(behind));
    return true;
}

bool StandardCache::behindOver(std::uint64_t start, std::uint64_t end) const
{
    return std::any_of(behinds_.begin(), behinds_.end(),
                       [&](const Behind& behind) { return start < behind.start + behind.count && behind.start < end; });
}

UnfilledPageBytes StandardCache::takeSpare(std::vector<UnfilledPageBytes>& spares) noexcept
{
    UnfilledPageBytes bytes;
    if (!spares.empty()) {
        bytes.swap(spares.back());
        spares.pop_back();
    }
    return bytes;
}

void StandardCache::keepSpare(std::vector<UnfilledPageBytes>& spares, UnfilledPageBytes& bytes,
                              std::size_t most) noexcept
{
    if (bytes.empty() || spares.size() >= most)
        return;
    spares.emplace_back();
    spares.back().swap(bytes);
}

void StandardCache::settleFirstBehind()
{
    Behind behind = std::move(behinds_.front());
    behinds_.pop_front();
    if (finishedWhole(behind.io, behind.count * bytesPerBlock_)) {
        keepSpare(spareBehinds_, behind.buffer, kKeptBehinds);
        return;
    }
    writeBehindAgain(behind);
}

void StandardCache::settleWriteBehind()
{
    // Every one has finished before any is written again: the buffers are
    // in use until then, and a failure leaves none in flight.
    std::deque<Behind> settling;
    settling.swap(behinds_);
    std::vector<bool> whole;
    whole.reserve(settling.size());
    for (Behind& behind : settling)
        whole.push_back(finishedWhole(behind.io, behind.count * bytesPerBlock_));
    std::exception_ptr failure;
    for (std::size_t i = 0; i < settling.size(); ++i) {
        if (whole[i]) {
            keepSpare(spareBehinds_, settling[i].buffer, kKeptBehinds);
            continue;
        }
        try {
            writeBehindAgain(settling[i]);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void StandardCache::writeBehindAgain(Behind& behind)
{
    // Written again at once; the device's own failure is what is raised.
    std::exception_ptr failure;
    try {
        if (device_.writeDevice(behind.start, behind.count, behind.buffer.data(), false, false, false))
            return;
    } catch (const XDiskError&) {
        failure = std::current_exception();
    }
    // Back into the cache, under what was written there since. Making room
    // may write other blocks; when that fails too, the first failure is
    // raised.
    try {
        putInSlots(behind.buffer.data(), behind.start, behind.count, true);
    } catch (const XDiskError&) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>(
                                     "Cached blocks from " + std::to_string(behind.start) + " were not written"));
}

void StandardCache::putInSlots(const std::uint8_t* bytes, std::uint64_t start, std::uint64_t count, bool under)
{
    const std::uint64_t end = start + count;
    for (std::uint64_t block = start; block < end;) {
        const std::uint64_t index = block / kSpan;
        const std::uint64_t first = block - index * kSpan;
        const std::uint64_t last = std::min(end - index * kSpan, blocksIn(index));
        Slot& slot = obtain(index);
        for (std::uint64_t b = first; b < last; ++b) {
            const std::uint64_t at = index * kSpan + b;
            if (under && (((slot.dirty >> b) & 1) != 0 || (at >= runStart_ && at < runStart_ + runCount_)))
                continue;
            std::memcpy(slot.data.data() + b * bytesPerBlock_, bytes + (at - start) * bytesPerBlock_,
                        static_cast<std::size_t>(bytesPerBlock_));
            slot.valid |= 1ull << b;
            slot.dirty |= 1ull << b;
        }
        block = index * kSpan + last;
    }
}

// Reads the blocks from to to - 1 that the slots (consecutive cache
// blocks, the first holding from) do not hold, each run of them in one
// device read, across cache-block boundaries.
void StandardCache::fill(const std::vector<Slot*>& slots, std::uint64_t from, std::uint64_t to)
{
    const std::uint64_t base = slots.front()->index * kSpan;
    auto held = [&](std::uint64_t block) {
        const Slot& slot = *slots[static_cast<std::size_t>((block - base) / kSpan)];
        return ((slot.valid >> ((block - base) % kSpan)) & 1) != 0;
    };
    for (std::uint64_t block = from; block < to;) {
        if (held(block)) {
            ++block;
            continue;
        }
        const std::uint64_t runStart = block;
        while (block < to && !held(block))
            ++block;
        const std::uint64_t count = block - runStart;
        Slot& firstSlot = *slots[static_cast<std::size_t>((runStart - base) / kSpan)];
        const std::uint64_t offset = runStart - firstSlot.index * kSpan;
        const bool oneSlot = offset + count <= kSpan;
        std::uint8_t* into = oneSlot ? firstSlot.data.data() + offset * bytesPerBlock_ : nullptr;
        if (!oneSlot) {
            resizeExactly(staging_, static_cast<std::size_t>(count * bytesPerBlock_));
            into = staging_.data();
        }
        if (!device_.readDevice(runStart, count, into, false)) {
            throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("Device read failed"));
        }
        for (std::uint64_t b = runStart; b < block;) {
            Slot& slot = *slots[static_cast<std::size_t>((b - base) / kSpan)];
            const std::uint64_t first = b - slot.index * kSpan;
            const std::uint64_t last = std::min(kSpan, block - slot.index * kSpan);
            if (!oneSlot)
                std::memcpy(slot.data.data() + first * bytesPerBlock_, into + (b - runStart) * bytesPerBlock_,
                            static_cast<std::size_t>((last - first) * bytesPerBlock_));
            slot.valid |= rangeMask(first, last);
            b = slot.index * kSpan + last;
        }
    }
}

// Blocks start to end - 1, all cached ones, into out. A read that misses
// its last block reads on to the end of that cache block; one that goes on
// from blocks held (a stream) also into the following cache blocks not held
// yet, as far as a device transfer goes. What is read on is dropped when
// that read fails.
void StandardCache::readCached(std::uint64_t start, std::uint64_t end, std::uint8_t* out)
{
    const std::size_t batch = batchLimit();
    const Slot* before = start > 0 ? find((start - 1) / kSpan) : nullptr;
    const bool stream = before != nullptr && ((before->valid >> ((start - 1) % kSpan)) & 1) != 0;
    std::vector<Slot*> slots;
    for (std::uint64_t block = start; block < end;) {
        const std::uint64_t firstIndex = block / kSpan;
        const std::uint64_t batchEnd = std::min(end, (firstIndex + batch) * kSpan);
        slots.clear();
        for (std::uint64_t index = firstIndex; index * kSpan < batchEnd; ++index)
            slots.push_back(&obtain(index));
        std::uint64_t fillEnd = batchEnd;
        const Slot& last = *slots.back();
        if (batchEnd == end && ((last.valid >> ((end - 1) - last.index * kSpan)) & 1) == 0) {
            fillEnd = last.index * kSpan + blocksIn(last.index);
            for (std::uint64_t index = last.index + 1;
                 stream && slots.size() < batch && index * kSpan < cachedBlocks_ && find(index) == nullptr; ++index) {
                slots.push_back(&obtain(index));
                fillEnd = index * kSpan + blocksIn(index);
            }
        }
        try {
            fill(slots, block, fillEnd);
        } catch (const XDiskError&) {
            if (fillEnd == batchEnd)
                throw;
            fill(slots, block, batchEnd);
        }
        for (std::uint64_t b = block; b < batchEnd;) {
            const Slot& slot = *slots[static_cast<std::size_t>(b / kSpan - firstIndex)];
            const std::uint64_t first = b - slot.index * kSpan;
            const std::uint64_t stop = std::min(batchEnd - slot.index * kSpan, blocksIn(slot.index));
            std::memcpy(out + (b - start) * bytesPerBlock_, slot.data.data() + first * bytesPerBlock_,
                        static_cast<std::size_t>((stop - first) * bytesPerBlock_));
            b = slot.index * kSpan + stop;
        }
        block = batchEnd;
    }
}

bool StandardCache::read(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached)
{
    Core::TraceScope scope(kTraceClass, "read");
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t end = start + count;
    const std::uint64_t cachedEnd = std::min(end, std::max(start, cachedBlocks_));
    // A read from the device (which may read on into the run's blocks)
    // comes after the run.
    if (runCount_ != 0 && (uncached || cachedEnd < end || !held(start, end)))
        sendRun();
    if (!uncached)
        readFrom_ = start / kSpan;
    // Reads of blocks held go on beside a transfer in flight; a read of
    // blocks read ahead waits for those (the next in flight stays), all
    // else for every transfer.
    while (!uncached && cachedEnd == end && !aheads_.empty() && aheads_.front().start < end && !held(start, end))
        settleFirstAhead();
    if ((!aheads_.empty() || !behinds_.empty()) && (uncached || cachedEnd < end || !held(start, end))) {
        settleReadAhead();
        settleWriteBehind();
    }
    if (uncached) {
        // Dirty blocks reach the device before it is read.
        flush(start, count);
        return device_.readDevice(start, count, buffer, true);
    }
    const bool stream = start > 0 && start < cachedEnd && held(start - 1, start);
    try {
        readCached(start, cachedEnd, out);
    } catch (const XDiskError&) {
        // The caller retries in smaller pieces.
        if (count > 1) {
            return false;
        }
        throw;
    }
    if (stream)
        startReadAhead(cachedEnd);
    if (cachedEnd < end) {
        return device_.readDevice(cachedEnd, end - cachedEnd, out + (cachedEnd - start) * bytesPerBlock_, false);
    }
    return true;
}

bool StandardCache::write(std::uint64_t start, std::uint64_t count, const void* data, bool uncached, bool writeThrough,
                          bool verifyAfterWrite)
{
    Core::TraceScope scope(kTraceClass, "write");
    settleReadAhead();
    const auto* in = static_cast<const std::uint8_t*>(data);
    const std::uint64_t end = start + count;
    const std::uint64_t cachedEnd = std::min(end, std::max(start, cachedBlocks_));
    const bool follows = start == lastWriteEnd_;
    lastWriteEnd_ = end;
    const bool gathered = !uncached && !writeThrough && !verifyAfterWrite && cachedEnd == end;
    if (gathered && gather(start, count, in, follows))
        return true;
    sendRun();
    // A write longer than a run goes to the device at once from the
    // caller's bytes; the slots that hold its blocks take them, clean.
    const bool now = uncached || writeThrough || verifyAfterWrite || count * bytesPerBlock_ > kLongWriteBytes;
    if (now || cachedEnd < end)
        settleWriteBehind();
    if (now && !device_.writeDevice(start, count, data, uncached, writeThrough, verifyAfterWrite)) {
        return false;
    }
    for (std::uint64_t block = start; block < cachedEnd;) {
        const std::uint64_t index = block / kSpan;
        const std::uint64_t first = block - index * kSpan;
        const std::uint64_t last = std::min(cachedEnd - index * kSpan, blocksIn(index));
        const std::uint64_t mask = rangeMask(first, last);
        Slot* slot = now ? find(index) : &obtain(index);
        if (slot != nullptr) {
            std::memcpy(slot->data.data() + first * bytesPerBlock_, in + (block - start) * bytesPerBlock_,
                        static_cast<std::size_t>((last - first) * bytesPerBlock_));
            slot->valid |= mask;
            if (now) {
                slot->dirty &= ~mask;
            } else {
                slot->dirty |= mask;
            }
        }
        block = index * kSpan + last;
    }
    if (!now && cachedEnd < end) {
        return device_.writeDevice(cachedEnd, end - cachedEnd, in + (cachedEnd - start) * bytesPerBlock_, false, false,
                                   false);
    }
    return true;
}

bool StandardCache::writeTaking(std::uint64_t start, std::uint64_t count, UnfilledPageBytes& bytes)
{
    Core::TraceScope scope(kTraceClass, "writeTaking");
    // A read-ahead may fill slots over these blocks.
    settleReadAhead();
    const std::uint64_t end = start + count;
    if (count == 0 || end > cachedBlocks_ || count * bytesPerBlock_ > kLongWriteBytes ||
        bytes.size() < count * bytesPerBlock_)
        return write(start, count, bytes.data(), false, false, false);
    // The run and writes behind over these blocks leave first, in order.
    sendRun();
    if (behindOver(start, end))
        settleWriteBehind();
    while (behinds_.size() >= kBehindsInFlight)
        settleFirstBehind();
    // Slots that hold some of the blocks (a cache block shared with the
    // writes before) keep them current and clean: the write behind has them.
    for (std::uint64_t index = start / kSpan; index * kSpan < end; ++index) {
        Slot* slot = find(index);
        if (slot == nullptr)
            continue;
        const std::uint64_t first = std::max(start, index * kSpan) - index * kSpan;
        const std::uint64_t last = std::min(end - index * kSpan, blocksIn(index));
        for (std::uint64_t b = first; b < last; ++b) {
            std::memcpy(slot->data.data() + b * bytesPerBlock_,
                        bytes.data() + (index * kSpan + b - start) * bytesPerBlock_,
                        static_cast<std::size_t>(bytesPerBlock_));
            slot->valid |= 1ull << b;
            slot->dirty &= ~(1ull << b);
        }
    }
    UnfilledPageBytes spare = takeSpare(spareBehinds_);
    if (!startBehind(start, count, bytes)) {
        keepSpare(spareBehinds_, spare, kKeptBehinds);
        return write(start, count, bytes.data(), false, false, false);
    }
    lastWriteEnd_ = end;
    bytes.swap(spare);
    return true;
}

bool StandardCache::gather(std::uint64_t start, std::uint64_t count, const std::uint8_t* in, bool follows)
{
    const std::uint64_t end = start + count;
    const bool continues = runCount_ != 0 && start == runStart_ + runCount_;
    // A run starts with a write of at least a cache block, or with one that
    // goes on from the write before it into a cache block of its own;
    // written blocks in flight behind are not gathered again.
    const bool begins = count >= kSpan || (follows && start % kSpan == 0);
    if (count * bytesPerBlock_ > kLongWriteBytes || (!continues && !begins) || behindOver(start, end))
        return false;
    for (std::uint64_t index = start / kSpan; index * kSpan < end; ++index) {
        if (find(index) != nullptr)
            return false;
    }
    if (!continues || (runCount_ + count) * bytesPerBlock_ > kLongWriteBytes) {
        sendRun();
        runStart_ = start;
    }
    if (runBuffer_.size() < kLongWriteBytes)
        resizeExactly(runBuffer_, kLongWriteBytes);
    std::memcpy(runBuffer_.data() + runCount_ * bytesPerBlock_, in, static_cast<std::size_t>(count * bytesPerBlock_));
    runCount_ += count;
    // A full run leaves at once, while the caller makes the next.
    if (runCount_ * bytesPerBlock_ + kSpan * bytesPerBlock_ > kLongWriteBytes)
        sendRun();
    return true;
}

void StandardCache::sendRun()
{
    if (runCount_ == 0)
        return;
    while (behinds_.size() >= kBehindsInFlight)
        settleFirstBehind();
    const std::uint64_t start = runStart_;
    const std::uint64_t count = runCount_;
    runCount_ = 0;
    UnfilledPageBytes run;
    run.swap(runBuffer_);
    if (startBehind(start, count, run)) {
        // The next run fills the buffer of one that finished.
        runBuffer_ = takeSpare(spareBehinds_);
        return;
    }
    // Where the device writes nothing behind, the run goes into the slots.
    putInSlots(run.data(), start, count, false);
    runBuffer_.swap(run);
}

void StandardCache::flush(std::uint64_t start, std::uint64_t count)
{
    Core::TraceScope scope(kTraceClass, "flush");
    settleReadAhead();
    sendRun();
    settleWriteBehind();
    const std::uint64_t end = std::min(start + count, cachedBlocks_);
    std::size_t entries = 0;
    for (std::uint64_t block = start; block < end;) {
        const std::uint64_t index = block / kSpan;
        const std::uint64_t first = block - index * kSpan;
        const std::uint64_t last = std::min(end - index * kSpan, blocksIn(index));
        if (Slot* slot = find(index); slot != nullptr && slot->dirty != 0) {
            if (entries == 0)
                entries = flushEntries();
            writeBack(*slot, rangeMask(first, last), entries);
        }
        block = index * kSpan + last;
    }
}

void StandardCache::flushAll()
{
    Core::TraceScope scope(kTraceClass, "flushAll");
    settleReadAhead();
    sendRun();
    settleWriteBehind();
    std::vector<Slot*> dirty;
    for (const auto& slot : slots_)
        if (slot->dirty != 0)
            dirty.push_back(slot.get());
    if (dirty.empty())
        return;
    std::sort(dirty.begin(), dirty.end(), [](const Slot* a, const Slot* b) { return a->index < b->index; });
    const std::size_t entries = flushEntries();
    for (Slot* slot : dirty)
        writeBack(*slot, ~0ull, entries);
}

bool StandardCache::hasDirtyBlocks() const
{
    if (!behinds_.empty() || runCount_ != 0)
        return true;
    return std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot->dirty != 0; });
}

} // namespace Tovra::Disk
