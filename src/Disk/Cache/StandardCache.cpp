#include "Disk/Cache/StandardCache.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Cache/ICacheCallback.h"
#include "Disk/Errors/XDiskError.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace Tovra::Disk {

namespace {
constexpr const char* kTraceClass = "StandardCache";
}

namespace {

constexpr std::uint64_t kSpan = StandardCache::kBlocksPerCacheBlock;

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
    if (memory_) {
        memory_->add(this);
    }
}

StandardCache::~StandardCache()
{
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
        writeBack(*slot, ~0ull);
        byIndex_.erase(slot->index);
        touch(*slot);
    }
    slot->index = index;
    slot->valid = 0;
    slot->dirty = 0;
    byIndex_[index] = slot;
    return *slot;
}

void StandardCache::writeBack(Slot& slot, std::uint64_t mask)
{
    std::uint64_t pending = slot.dirty & mask;
    while (pending != 0) {
        const auto first = static_cast<std::uint64_t>(std::countr_zero(pending));
        const auto run = static_cast<std::uint64_t>(std::countr_one(pending >> first));
        const std::uint64_t start = slot.index * kSpan + first;
        if (!device_.writeDevice(start, run, slot.data.data() + first * bytesPerBlock_, false, false, false)) {
            throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>(
                                             "Cached blocks from " + std::to_string(start) + " were not written"));
        }
        const std::uint64_t done = rangeMask(first, first + run);
        slot.dirty &= ~done;
        pending &= ~done;
    }
}

// Reads the blocks first to last - 1 of the slot that it does not hold.
void StandardCache::fill(Slot& slot, std::uint64_t first, std::uint64_t last, bool uncached)
{
    std::uint64_t missing = ~slot.valid & rangeMask(first, last);
    while (missing != 0) {
        const auto from = static_cast<std::uint64_t>(std::countr_zero(missing));
        const auto run = static_cast<std::uint64_t>(std::countr_one(missing >> from));
        if (!device_.readDevice(slot.index * kSpan + from, run, slot.data.data() + from * bytesPerBlock_,
                                uncached)) {
            throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("Device read failed"));
        }
        const std::uint64_t done = rangeMask(from, from + run);
        slot.valid |= done;
        missing &= ~done;
    }
}

bool StandardCache::read(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached)
{
    Core::TraceScope scope(kTraceClass, "read");
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t end = start + count;
    const std::uint64_t cachedEnd = std::min(end, std::max(start, cachedBlocks_));
    if (uncached) {
        // Dirty blocks reach the device before it is read.
        flush(start, count);
        return device_.readDevice(start, count, buffer, true);
    }
    try {
        for (std::uint64_t block = start; block < cachedEnd;) {
            const std::uint64_t index = block / kSpan;
            const std::uint64_t first = block - index * kSpan;
            const std::uint64_t last = std::min(cachedEnd - index * kSpan, blocksIn(index));
            Slot& slot = obtain(index);
            fill(slot, first, last, false);
            std::memcpy(out + (block - start) * bytesPerBlock_, slot.data.data() + first * bytesPerBlock_,
                        static_cast<std::size_t>((last - first) * bytesPerBlock_));
            block = index * kSpan + last;
        }
    } catch (const XDiskError&) {
        // The caller retries in smaller pieces.
        if (count > 1) {
            return false;
        }
        throw;
    }
    if (cachedEnd < end) {
        return device_.readDevice(cachedEnd, end - cachedEnd, out + (cachedEnd - start) * bytesPerBlock_, false);
    }
    return true;
}

bool StandardCache::write(std::uint64_t start, std::uint64_t count, const void* data, bool uncached,
                          bool writeThrough, bool verifyAfterWrite)
{
    Core::TraceScope scope(kTraceClass, "write");
    const auto* in = static_cast<const std::uint8_t*>(data);
    const std::uint64_t end = start + count;
    const std::uint64_t cachedEnd = std::min(end, std::max(start, cachedBlocks_));
    const bool now = uncached || writeThrough || verifyAfterWrite;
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
        return device_.writeDevice(cachedEnd, end - cachedEnd, in + (cachedEnd - start) * bytesPerBlock_, false,
                                   false, false);
    }
    return true;
}

void StandardCache::flush(std::uint64_t start, std::uint64_t count)
{
    Core::TraceScope scope(kTraceClass, "flush");
    const std::uint64_t end = std::min(start + count, cachedBlocks_);
    for (std::uint64_t block = start; block < end;) {
        const std::uint64_t index = block / kSpan;
        const std::uint64_t first = block - index * kSpan;
        const std::uint64_t last = std::min(end - index * kSpan, blocksIn(index));
        if (Slot* slot = find(index)) {
            writeBack(*slot, rangeMask(first, last));
        }
        block = index * kSpan + last;
    }
}

void StandardCache::flushAll()
{
    Core::TraceScope scope(kTraceClass, "flushAll");
    for (const auto& slot : slots_) {
        writeBack(*slot, ~0ull);
    }
}

bool StandardCache::hasDirtyBlocks() const
{
    return std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot->dirty != 0; });
}

} // namespace Tovra::Disk
