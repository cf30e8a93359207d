/*
 * Caches buckets of consecutive blocks of a parent device in one large memory allocation, with two
 * ways of tracking what a bucket holds. The whole-bucket cache has one dirty flag per slot, so it
 * loads and writes back complete buckets. The other keeps a state per block, so a write needs no
 * load and a read fetches what is missing later. In both, a call with present false gives the slot
 * to a new bucket and drops its old state, so dirty data must have been flushed before. A
 * write-through call expects the parent to have the bytes already.
 */
#include "Disk/CachedDevice/BlockDeviceCache.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Errors/DiskLog.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "BlockDeviceCache";

// Memory for between minimum and wanted buckets; empty when none is given.
std::shared_ptr<Hal::LargeMemoryAllocation> bucketMemory(const BlockDeviceRef& parent, std::uint32_t bucketBlocks,
                                                         std::uint32_t wanted, std::uint32_t minimum,
                                                         std::uint64_t& buckets)
{
    Core::TraceScope scope(kClassName, "make");
    // Null both when no object has that name and when it is of another type; either way the caller
    // gets no memory.
    auto* factory = dynamic_cast<Hal::ManagedLargeMemoryAllocationFactory*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ManagedLargeMemoryAllocationFactory"));
    const std::uint64_t bucketBytes = static_cast<std::uint64_t>(bucketBlocks) * parent->getBytesPerBlock();
    if (factory == nullptr || bucketBytes == 0) {
        return {};
    }
    auto memory = factory->allocateLargeMemoryBuffer(static_cast<std::int64_t>(wanted * bucketBytes),
                                                     static_cast<std::int64_t>(minimum * bucketBytes), TOVRA_HERE);
    if (memory) {
        // The count follows from the memory actually given, which may be less than wanted: 10 MiB
        // with buckets of 128 blocks of 512 bytes gives 160. It is left untouched when there is no
        // memory.
        buckets = (memory->getSize() / bucketBytes) & 0xFFFFFFFFu;
    }
    return memory;
}

template <class Cache>
std::shared_ptr<Cache> makeCache(const BlockDeviceRef& parent, std::uint32_t bucketBlocks, std::uint32_t wanted,
                                 std::uint32_t minimum)
{
    std::uint64_t buckets = 0;
    // Has to be a statement of its own before the cache is made, because it sets buckets through
    // the reference. Without memory the result is a null pointer, not an exception.
    auto memory = bucketMemory(parent, bucketBlocks, wanted, minimum, buckets);
    return memory ? std::make_shared<Cache>(parent, bucketBlocks, buckets, std::move(memory)) : nullptr;
}

// The destructor's write-back must not throw.
void flushOnDestruction(BlockDeviceCacheBase& cache) noexcept
{
    // Called from the bodies of the derived destructors, while their slots still exist. An
    // exception leaving this noexcept function would end the program, so a failure is logged and
    // the blocks concerned are lost.
    Core::TraceScope scope(kClassName, "destructor");
    try {
        cache.flush();
    } catch (const Core::GeneralException& error) {
        logDiskMessage(kClassName, "The cached blocks could not be written back", &error);
    } catch (...) {
        logDiskMessage(kClassName, "The cached blocks could not be written back", nullptr);
    }
}

} // namespace

// --- Whole buckets ---------------------------------------------------------

using WholeBucketCache = BlockDeviceCache<WholeBucketStrategy>;

std::shared_ptr<WholeBucketCache> WholeBucketCache::make(const BlockDeviceRef& parent, std::uint32_t bucketBlocks,
                                                         std::uint32_t wantedBuckets, std::uint32_t minimumBuckets)
{
    return makeCache<WholeBucketCache>(parent, bucketBlocks, wantedBuckets, minimumBuckets);
}

WholeBucketCache::BlockDeviceCache(BlockDeviceRef parent, std::uint64_t bucketBlocks, std::uint64_t bucketCount,
                                   std::shared_ptr<Hal::LargeMemoryAllocation> memory)
    : BlockDeviceCacheBase(std::move(parent), bucketBlocks, bucketCount, std::move(memory))
{
    Core::TraceScope scope(kClassName, "constructor");
}

WholeBucketCache::~BlockDeviceCache()
{
    flushOnDestruction(*this);
}

// Slots are created on first use, up to the index asked for, and each keeps its data pointer when
// reused for another bucket. The dirty flag of a reused slot stays as it was: the callers reset
// it. Growing may move the slots, so references taken earlier do not outlast this call.
WholeBucketCache::Slot& WholeBucketCache::slotFor(std::size_t slot, std::int64_t bucketStart)
{
    while (slots.size() <= slot) {
        slots.push_back(Slot{0, slotData(slots.size()), false});
    }
    slots[slot].bucketStart = bucketStart;
    return slots[slot];
}

void WholeBucketCache::readBucket(std::int64_t bucketStart, std::uint64_t length, bool present, std::size_t slot,
                                  std::uint64_t offset, std::uint64_t count, std::uint8_t* destination)
{
    Slot& entry = present ? slots[slot] : slotFor(slot, bucketStart);
    if (!present) {
        // Cleared before the load, so that a read that throws does not leave half-loaded bytes
        // marked for writing back.
        entry.dirty = false;
        parentRead(bucketStart, length, entry.data);
    }
    std::memcpy(destination, entry.data + offset * bytesPerBlock, count * bytesPerBlock);
}

void WholeBucketCache::writeBucket(std::int64_t bucketStart, std::uint64_t length, bool present, std::size_t slot,
                                   std::uint64_t offset, std::uint64_t count, const std::uint8_t* source,
                                   bool writeThrough)
{
    const bool whole = offset == 0 && count == length;
    if (present) {
        Slot& entry = slots[slot];
        std::memcpy(entry.data + offset * bytesPerBlock, source, count * bytesPerBlock);
        if (!writeThrough) {
            entry.dirty = true;
        } else if (whole) {
            // Only a write-through of the whole bucket makes it match the parent. After a partial
            // one the flag stays, as other blocks of the bucket may still be waiting to be
            // written.
            entry.dirty = false;
        }
        return;
    }
    Slot& entry = slotFor(slot, bucketStart);
    entry.dirty = false;
    // One flag covers the bucket, so every block must hold real data before it can be written
    // back. Writing 4 blocks at offset 8 of a 64-block bucket first reads all 64; the copy has to
    // follow, or the load would overwrite the new bytes.
    if (!whole) {
        parentRead(bucketStart, length, entry.data);
    }
    // A partial write-through is in the parent already: the load brought it.
    if (whole || !writeThrough) {
        std::memcpy(entry.data + offset * bytesPerBlock, source, count * bytesPerBlock);
    }
    entry.dirty = !writeThrough;
}

void WholeBucketCache::flushBucket(std::int64_t bucketStart, std::size_t slot)
{
    Slot& entry = slots[slot];
    if (entry.dirty) {
        parentWrite(bucketStart, bucketLength(bucketStart), entry.data);
        // Reached only when the write did not throw; otherwise the bucket stays dirty and a later
        // flush writes it again.
        entry.dirty = false;
    }
}

bool WholeBucketCache::isSlotDirty(std::size_t slot) const
{
    // Slots are created on demand, so an index past the end is one not used yet, which has nothing
    // to write.
    return slot < slots.size() && slots[slot].dirty;
}

// --- Block states ----------------------------------------------------------

using MinimiseIoCache = BlockDeviceCache<MinimiseIoCountStrategy>;

std::shared_ptr<MinimiseIoCache> MinimiseIoCache::make(const BlockDeviceRef& parent, std::uint32_t bucketBlocks,
                                                       std::uint32_t wantedBuckets, std::uint32_t minimumBuckets)
{
    return makeCache<MinimiseIoCache>(parent, bucketBlocks, wantedBuckets, minimumBuckets);
}

MinimiseIoCache::BlockDeviceCache(BlockDeviceRef parent, std::uint64_t bucketBlocks, std::uint64_t bucketCount,
                                  std::shared_ptr<Hal::LargeMemoryAllocation> memory)
    : BlockDeviceCacheBase(std::move(parent), bucketBlocks, bucketCount, std::move(memory)),
      scratch(std::make_shared<std::vector<std::uint8_t>>())
{
    Core::TraceScope scope(kClassName, "constructor");
}

MinimiseIoCache::~BlockDeviceCache()
{
    flushOnDestruction(*this);
}

// New slots start with every block kNotLoaded, but a reused slot still has the states of its
// former bucket; the callers must reset them before relying on any.
MinimiseIoCache::Slot& MinimiseIoCache::slotFor(std::size_t slot, std::int64_t bucketStart)
{
    while (slots.size() <= slot) {
        slots.push_back(Slot{0, slotData(slots.size()), std::vector<std::int32_t>(bucketBlocks, kNotLoaded)});
    }
    slots[slot].bucketStart = bucketStart;
    return slots[slot];
}

void MinimiseIoCache::readBucket(std::int64_t bucketStart, std::uint64_t length, bool present, std::size_t slot,
                                 std::uint64_t offset, std::uint64_t count, std::uint8_t* destination)
{
    if (!present) {
        Slot& entry = slotFor(slot, bucketStart);
        // Reset before the read, so that a read that throws leaves no block counted as loaded.
        // Afterwards just the first length blocks become clean; in a bucket shorter than
        // bucketBlocks the states beyond stay kNotLoaded.
        std::fill(entry.states.begin(), entry.states.end(), kNotLoaded);
        parentRead(bucketStart, length, entry.data);
        std::fill(entry.states.begin(), entry.states.begin() + static_cast<std::ptrdiff_t>(length), kClean);
    } else {
        Slot& entry = slots[slot];
        const auto partBegin = entry.states.begin() + static_cast<std::ptrdiff_t>(offset);
        // A request whose blocks are all loaded, clean or dirty, costs no transfer. If one is
        // missing, the gaps of the whole bucket are filled, not just those of the request, so
        // later reads of this bucket are served from memory.
        if (std::find(partBegin, partBegin + static_cast<std::ptrdiff_t>(count), kNotLoaded) !=
            partBegin + static_cast<std::ptrdiff_t>(count)) {
            // One transfer from the first to the last block not loaded.
            const auto bucketEnd = entry.states.begin() + static_cast<std::ptrdiff_t>(length);
            const auto first = static_cast<std::uint64_t>(
                std::find(entry.states.begin(), bucketEnd, kNotLoaded) - entry.states.begin());
            std::uint64_t last = length - 1;
            // Stops at the latest at the missing block found above, so last cannot pass below
            // zero.
            while (entry.states[last] != kNotLoaded) {
                --last;
            }
            const std::uint64_t span = last - first + 1;
            if (scratch->size() < span * bytesPerBlock) {
                scratch->resize(length * bytesPerBlock);
            }
            // Goes through scratch because the span may cross blocks already loaded, and reading
            // into the slot would overwrite dirty ones. With blocks 1 and 4 to 6 missing, the span
            // is 1 to 6; 2 and 3 are read too but not copied.
            parentRead(bucketStart + static_cast<std::int64_t>(first), span, scratch->data());
            for (std::uint64_t b = first; b <= last; ++b) {
                if (entry.states[b] == kNotLoaded) {
                    std::memcpy(entry.data + b * bytesPerBlock, scratch->data() + (b - first) * bytesPerBlock,
                                bytesPerBlock);
                    entry.states[b] = kClean;
                }
            }
        }
    }
    std::memcpy(destination, slots[slot].data + offset * bytesPerBlock, count * bytesPerBlock);
}

void MinimiseIoCache::writeBucket(std::int64_t bucketStart, std::uint64_t, bool present, std::size_t slot,
                                  std::uint64_t offset, std::uint64_t count, const std::uint8_t* source,
                                  bool writeThrough)
{
    // Nothing is read from the parent, even for part of a bucket not held: blocks outside the part
    // stay kNotLoaded until a read needs them.
    Slot& entry = present ? slots[slot] : slotFor(slot, bucketStart);
    if (!present) {
        std::fill(entry.states.begin(), entry.states.end(), kNotLoaded);
    }
    std::memcpy(entry.data + offset * bytesPerBlock, source, count * bytesPerBlock);
    const auto partBegin = entry.states.begin() + static_cast<std::ptrdiff_t>(offset);
    // With write-through, blocks that were dirty become clean too, since the parent has these
    // newer bytes. Unlike a single flag, this leaves the dirty blocks around them as they are.
    std::fill(partBegin, partBegin + static_cast<std::ptrdiff_t>(count), writeThrough ? kClean : kDirty);
}

void MinimiseIoCache::flushBucket(std::int64_t bucketStart, std::size_t slot)
{
    Slot& entry = slots[slot];
    const std::uint64_t length = bucketLength(bucketStart);
    std::uint64_t b = 0;
    while (b < length) {
        if (entry.states[b] != kDirty) {
            ++b;
            continue;
        }
        // A dirty block and the loaded blocks after it, in one transfer.
        std::uint64_t end = b + 1;
        // Clean blocks are written again to save transfers; a block not loaded ends the run,
        // because the slot has no valid bytes for it. With states dirty, clean, dirty, not loaded,
        // dirty, clean, blocks 0 to 2 leave in one write and 4 to 5 in a second.
        while (end < length && entry.states[end] != kNotLoaded) {
            ++end;
        }
        parentWrite(bucketStart + static_cast<std::int64_t>(b), end - b, entry.data + b * bytesPerBlock);
        // Marked after the write, so that one that throws leaves this run dirty, while the runs
        // written before it are already clean.
        for (std::uint64_t i = b; i < end; ++i) {
            entry.states[i] = kClean;
        }
        b = end;
    }
}

bool MinimiseIoCache::isSlotDirty(std::size_t slot) const
{
    // Searches the states on each call, so its cost grows with the bucket size; entries beyond a
    // short bucket's length do not count, as they are kNotLoaded.
    return slot < slots.size() &&
           std::find(slots[slot].states.begin(), slots[slot].states.end(), kDirty) != slots[slot].states.end();
}

} // namespace Tovra::Disk
