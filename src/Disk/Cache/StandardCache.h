// The block cache in front of a device: least recently used cache blocks
// of 64 device blocks, written back when evicted, flushed or released.
// Device transfers cross cache blocks up to 1 MiB: dirty runs that meet
// are written together, and a read that misses reads on. A stream of reads
// also reads ahead where the device takes that: the next two batches of
// cache blocks are in flight while the caller works on the blocks held (a
// read of the first waits for it alone, the second stays in flight); every
// other use of the cache waits for them first, and a read-ahead that fails
// is dropped (those blocks are read again when asked for). Evicted dirty
// blocks are written behind in the same way, and so is a run of
// consecutive writes of blocks no slot holds (begun by one of a cache block
// or more, or by a stream of writes reaching a cache block of its own),
// gathered past the slots into one transfer of up to 4 MiB (into the slots
// where the device takes no write behind); a longer write goes to the
// device at once from the caller's bytes. Up to kBehindsInFlight writes
// behind are in flight at once, over blocks apart (a run is sent once the
// oldest has finished where that many are); any other transfer of the
// device from the cache waits for them all (a read from the device sends
// the run first), and one that failed is written again at once; what still
// fails is back in the cache, dirty, and raised as a failed write-back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Disk {

// Page-aligned memory: an unbuffered device transfers into it directly,
// without a bounce buffer.
template <class T>
struct PageAlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{4096};
    PageAlignedAllocator() = default;
    template <class U>
    PageAlignedAllocator(const PageAlignedAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlignment); }
    template <class U>
    bool operator==(const PageAlignedAllocator<U>&) const noexcept
    {
        return true;
    }
};
using PageAlignedBytes = std::vector<std::uint8_t, PageAlignedAllocator<std::uint8_t>>;

// The same memory, left as it is when it grows: for buffers that are
// written before they are read, so that growing them costs no zero-fill.
template <class T>
struct UnfilledPageAllocator : PageAlignedAllocator<T> {
    UnfilledPageAllocator() = default;
    template <class U>
    UnfilledPageAllocator(const UnfilledPageAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using UnfilledPageBytes = std::vector<std::uint8_t, UnfilledPageAllocator<std::uint8_t>>;

// Sets the size to n; memory that falls short grows to n exactly, not by
// the vector's doubling: buffers kept for reuse hold only what they need.
template <class Bytes>
void resizeExactly(Bytes& bytes, std::size_t n)
{
    if (bytes.capacity() < n)
        bytes.reserve(n);
    bytes.resize(n);
}

class ICacheCallback;
class CacheMemory;

class StandardCache {
public:
    static constexpr std::uint64_t kBlocksPerCacheBlock = 64;

    // Caches blocks 0 to cachedBlocks of the device within sizeBytes of
    // memory drawn from memory (which gets it back on destruction).
    StandardCache(ICacheCallback& device, std::uint64_t bytesPerBlock, std::uint64_t cachedBlocks,
                  std::uint64_t sizeBytes, std::int32_t percent, std::shared_ptr<CacheMemory> memory);
    StandardCache(const StandardCache&) = delete;
    StandardCache& operator=(const StandardCache&) = delete;
    // Dirty blocks are lost: flush first.
    ~StandardCache();

    // Serves what it holds and reads the rest from the device; uncached
    // reads and writes go to the device (cached copies kept current).
    // False when a device read reported failure (or failed, for more than
    // one block): the caller retries in smaller pieces.
    bool read(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached);
    // Keeps the data; writes the device at once for uncached, writeThrough
    // or verifyAfterWrite, else when the blocks are evicted or flushed.
    // False when the device reported a failed write.
    bool write(std::uint64_t start, std::uint64_t count, const void* data, bool uncached, bool writeThrough,
               bool verifyAfterWrite);
    // Writes count blocks held in bytes as write does, but where they can go
    // behind at once it takes the bytes' memory for that, no copy made, and
    // leaves a spare buffer (or none) in its place.
    bool writeTaking(std::uint64_t start, std::uint64_t count, UnfilledPageBytes& bytes);
    // Writes the dirty blocks of the range to the device, in disk order:
    // a write takes at most "StandardCache::CacheFlushSize" cache blocks
    // (0: as many as one device transfer moves).
    void flush(std::uint64_t start, std::uint64_t count);
    void flushAll();

    std::int32_t getPercent() const noexcept { return percent_; }
    std::uint64_t getSize() const noexcept { return sizeBytes_; }
    std::uint64_t getCachedBlocks() const noexcept { return cachedBlocks_; }
    bool hasDirtyBlocks() const;

private:
    struct Slot {
        std::uint64_t index = 0; // cache-block number
        PageAlignedBytes data;
        std::uint64_t valid = 0; // one bit per device block
        std::uint64_t dirty = 0;
        std::list<Slot*>::iterator age;
    };

    Slot* find(std::uint64_t index);
    Slot& obtain(std::uint64_t index);
    void touch(Slot& slot);
    // entries: the most cache blocks one write takes.
    void writeBack(Slot& slot, std::uint64_t mask, std::size_t entries);
    // The cache blocks one write of a flush takes.
    std::size_t flushEntries() const;
    // The dirty blocks of a slot about to be reused leave for the device.
    void evict(Slot& slot);
    // The dirty blocks that start the cache blocks after the slot, as far
    // as one device transfer goes (entries cache blocks in all), when the
    // run from first to the slot's end is dirty; (slot, blocks) each.
    std::vector<std::pair<Slot*, std::uint64_t>> followingDirty(const Slot& slot, std::uint64_t first,
                                                                std::size_t entries) const;
    // The run and the following dirty blocks, one after the other.
    void stage(const Slot& slot, std::uint64_t first, std::uint64_t run,
               const std::vector<std::pair<Slot*, std::uint64_t>>& following, UnfilledPageBytes& into) const;
    struct Behind;
    // Waits for every write behind; raises the first that failed also when
    // written again, after the others have been settled.
    void settleWriteBehind();
    // Waits for the oldest write behind; raises as settleWriteBehind does.
    void settleFirstBehind();
    // A write behind that failed, written at once; what still fails is back
    // in the slots, dirty (under what was written since), and raised.
    void writeBehindAgain(Behind& behind);
    // Starts count blocks from the buffer behind, which then moves into the
    // ones in flight; false (the buffer kept) where the device takes none.
    bool startBehind(std::uint64_t start, std::uint64_t count, UnfilledPageBytes& buffer);
    // A kept buffer of spares, or an empty one.
    static UnfilledPageBytes takeSpare(std::vector<UnfilledPageBytes>& spares) noexcept;
    // Keeps the bytes' memory in spares while they hold fewer than most
    // (room for most is reserved when the cache is made); leaves them empty
    // where kept.
    static void keepSpare(std::vector<UnfilledPageBytes>& spares, UnfilledPageBytes& bytes, std::size_t most) noexcept;
    // Whether a write behind in flight covers any of the blocks.
    bool behindOver(std::uint64_t start, std::uint64_t end) const;
    // A write into the run (which goes behind first where the write does
    // not continue it, and once full); false when it goes through the slots.
    // follows: the write goes on from the one before it.
    bool gather(std::uint64_t start, std::uint64_t count, const std::uint8_t* in, bool follows);
    // The run behind, after the write behind before it; into the slots,
    // dirty, where the device writes nothing behind.
    void sendRun();
    // Blocks start on into the slots, dirty; under, only those not written
    // since (dirty in a slot, or in the run).
    void putInSlots(const std::uint8_t* bytes, std::uint64_t start, std::uint64_t count, bool under);
    void fill(const std::vector<Slot*>& slots, std::uint64_t from, std::uint64_t to);
    void readCached(std::uint64_t start, std::uint64_t end, std::uint8_t* out);
    // Cache blocks one device transfer takes.
    std::size_t gatherLimit() const;
    // Cache blocks one read batch takes: half the slots at most, so that a
    // batch never evicts its own.
    std::size_t batchLimit() const;
    bool held(std::uint64_t start, std::uint64_t end) const;
    // Cache blocks one read-ahead takes: the batches in flight and those
    // being read fit the slots.
    std::size_t aheadLimit() const;
    struct Ahead;
    // The read-ahead in flight over the cache block, if any.
    const Ahead* aheadAt(std::uint64_t index) const;
    // After a stream read that ends before end: the next batches in flight,
    // up to kAheadsInFlight, while fewer cache blocks than they take are
    // held or in flight after it.
    void startReadAhead(std::uint64_t end);
    // Waits for every read-ahead, or the oldest, and takes in what arrived.
    void settleReadAhead() noexcept;
    void settleFirstAhead() noexcept;
    std::uint64_t blocksIn(std::uint64_t index) const;

    ICacheCallback& device_;
    std::uint64_t bytesPerBlock_;
    std::uint64_t cachedBlocks_;
    std::uint64_t sizeBytes_;
    std::int32_t percent_;
    std::shared_ptr<CacheMemory> memory_;
    std::size_t slotLimit_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::unordered_map<std::uint64_t, Slot*> byIndex_;
    // Most recently used first.
    std::list<Slot*> ages_;
    // A transfer that crosses cache blocks.
    UnfilledPageBytes staging_;
    // A read-ahead in flight: blocks start on into the buffer, taken into
    // slots once it has finished; the cache blocks held ahead from keep on
    // (or from where the reads are now) are not evicted for it.
    struct Ahead {
        std::shared_ptr<Utilities::AsyncIo> io;
        std::uint64_t start = 0;
        std::uint64_t count = 0;
        std::uint64_t keep = 0;
        UnfilledPageBytes buffer;
    };
    static constexpr std::size_t kAheadsInFlight = 2;
    // Oldest first; the next is in flight while the caller reads the one before.
    std::deque<Ahead> aheads_;
    // The cache block where the last cached read began.
    std::uint64_t readFrom_ = 0;
    // Buffers of read-aheads that finished, one for each in flight: a
    // buffer freed goes back to the system and pages in afresh.
    std::vector<UnfilledPageBytes> spareAheads_;
    // The run of gathered writes: blocks runStart_ on, no slot holds them.
    UnfilledPageBytes runBuffer_;
    std::uint64_t runStart_ = 0;
    std::uint64_t runCount_ = 0;
    // Where the last write ended.
    std::uint64_t lastWriteEnd_ = UINT64_MAX;
    // A write behind in flight: blocks start on from the buffer.
    struct Behind {
        std::shared_ptr<Utilities::AsyncIo> io;
        std::uint64_t start = 0;
        std::uint64_t count = 0;
        UnfilledPageBytes buffer;
    };
    static constexpr std::size_t kBehindsInFlight = 3;
    // Spares kept for writes behind: one more than those in flight.
    static constexpr std::size_t kKeptBehinds = kBehindsInFlight + 1;
    // Oldest first.
    std::deque<Behind> behinds_;
    // Buffers of writes behind that finished, for the next ones: fresh
    // memory faults on every page written.
    std::vector<UnfilledPageBytes> spareBehinds_;
};

} // namespace Tovra::Disk
