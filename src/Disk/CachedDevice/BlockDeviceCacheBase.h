// A block device in front of a parent that keeps recently used data in
// buckets of a fixed number of blocks: the bucket lookup, the recency order
// and the request handlers. How a bucket's contents are tracked is the
// strategy's (BlockDeviceCache).
#pragma once

#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/IoRequest/IoRequestHandler.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace Tovra::Hal {
class LargeMemoryAllocation;
}

namespace Tovra::Disk {

class BlockDeviceCacheBase : public BlockDeviceSingleExtent, public IoRequestHandler {
public:
    ~BlockDeviceCacheBase() override;

    // Without slots, and for what the own handler leaves, the parent.
    void handleIoRequest(IoRequest& request) override;

    bool handleRead(IoRequestRead& request) override;
    // Writes back the range's cached buckets; the parent verifies.
    bool handleVerify(IoRequestVerify& request) override;
    bool handleWrite(IoRequestWrite& request) override;

    // Writes back every dirty bucket, lowest first.
    virtual void flush();

    std::uint64_t getBucketBlocks() const noexcept { return bucketBlocks; }
    std::uint64_t getBucketCount() const noexcept { return bucketCount; }
    std::uint64_t getLastBucketStart() const noexcept { return lastBucketStart; }
    std::uint64_t getLastBucketBlocks() const noexcept { return lastBucketBlocks; }
    // The starts of the cached buckets, least recently used first.
    std::vector<std::int64_t> getBucketsByRecency() const;

protected:
    BlockDeviceCacheBase(BlockDeviceRef parent, std::uint64_t bucketBlocks, std::uint64_t bucketCount,
                         std::shared_ptr<Hal::LargeMemoryAllocation> memory);

    // Copies blocks [offset, offset + count) of the bucket to the
    // destination; present false: the slot has just been given the bucket.
    virtual void readBucket(std::int64_t bucketStart, std::uint64_t bucketLength, bool present, std::size_t slot,
                            std::uint64_t offset, std::uint64_t count, std::uint8_t* destination) = 0;
    virtual void writeBucket(std::int64_t bucketStart, std::uint64_t bucketLength, bool present, std::size_t slot,
                             std::uint64_t offset, std::uint64_t count, const std::uint8_t* source,
                             bool writeThrough) = 0;
    virtual void flushBucket(std::int64_t bucketStart, std::size_t slot) = 0;
    // Whether the slot holds data the parent lacks.
    virtual bool isSlotDirty(std::size_t slot) const = 0;

    // The bucket's length: the last one may be short.
    std::uint64_t bucketLength(std::int64_t bucketStart) const;
    std::uint8_t* slotData(std::size_t slot) const;
    // Straight to the parent, never through the cache's own handling.
    void parentRead(std::int64_t start, std::uint64_t count, void* buffer);
    void parentWrite(std::int64_t start, std::uint64_t count, const void* data);

    BlockDeviceRef parent;
    std::uint64_t bucketBlocks;
    std::uint64_t bucketCount;
    std::uint64_t bytesPerBlock;
    std::uint64_t lastBucketStart;
    std::uint64_t lastBucketBlocks;

private:
    // The part of a range that lies in one bucket.
    struct BucketPart {
        std::int64_t bucket = 0;
        std::uint64_t length = 0;
        std::uint64_t offset = 0;
        std::uint64_t count = 0;
        // Blocks of the range before the part.
        std::uint64_t done = 0;
    };

    struct Entry {
        std::size_t slot;
        std::list<std::int64_t>::iterator recency;
    };

    std::int64_t bucketOf(std::uint64_t block) const;
    template <class F>
    void forEachBucketPart(std::uint64_t start, std::uint64_t count, F&& f) const;
    bool touchesCache(std::uint64_t start, std::uint64_t count) const;
    // The bucket's slot made the most recently used, or null.
    const Entry* touch(std::int64_t bucketStart);
    // A slot for the bucket: a new one, or the least recently used one
    // (writing back the older half of the cache first when it is dirty).
    std::size_t bringIn(std::int64_t bucketStart);
    // The bucket leaves the cache; its slot is free again.
    void forget(std::int64_t bucketStart);

    std::map<std::int64_t, Entry> bucketIndex;
    std::list<std::int64_t> recency;
    std::size_t slotsCreated = 0;
    std::vector<std::size_t> freeSlots;
    std::shared_ptr<Hal::LargeMemoryAllocation> memory;
};

} // namespace Tovra::Disk
