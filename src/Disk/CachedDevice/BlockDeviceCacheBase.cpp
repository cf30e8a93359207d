#include "Disk/CachedDevice/BlockDeviceCacheBase.h"

#include "Core/Trace.h"
#include "Disk/CompoundDevice/BlockRangeCheck.h"
#include "Disk/IoRequest/IoRequest.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "BlockDeviceCacheBase";

// A run of blocks that bypass the cache, sent to the parent in one transfer.
struct DirectRun {
    std::int64_t start = 0;
    std::uint64_t count = 0;
    std::uint64_t offset = 0;

    void add(std::int64_t block, std::uint64_t blocks, std::uint64_t at)
    {
        if (count == 0) {
            start = block;
            offset = at;
        }
        count += blocks;
    }
};

} // namespace

BlockDeviceCacheBase::BlockDeviceCacheBase(BlockDeviceRef parentDevice, std::uint64_t blocksPerBucket,
                                           std::uint64_t buckets, std::shared_ptr<Hal::LargeMemoryAllocation> memory)
    : BlockDeviceSingleExtent(parentDevice->getManager(), parentDevice, 0, parentDevice->getBlockCount()),
      parent(std::move(parentDevice)), bucketBlocks(blocksPerBucket & 0xFFFFFFFFu),
      bucketCount(buckets & 0xFFFFFFFFu), bytesPerBlock(parent->getBytesPerBlock()), memory(std::move(memory))
{
    Core::TraceScope scope(kClassName, "constructor");
    // No more slots than the memory holds; none without memory.
    const std::uint64_t bucketBytes = bucketBlocks * bytesPerBlock;
    const std::uint64_t room = this->memory && bucketBytes != 0 ? this->memory->getSize() / bucketBytes : 0;
    bucketCount = std::min(bucketCount, room);
    const std::uint64_t blocks = parent->getBlockCount();
    lastBucketStart = bucketBlocks == 0 || blocks == 0 ? 0 : bucketBlocks * ((blocks - 1) / bucketBlocks);
    lastBucketBlocks = blocks - lastBucketStart;
}

BlockDeviceCacheBase::~BlockDeviceCacheBase() = default;

std::vector<std::int64_t> BlockDeviceCacheBase::getBucketsByRecency() const
{
    return std::vector<std::int64_t>(recency.begin(), recency.end());
}

void BlockDeviceCacheBase::handleIoRequest(IoRequest& request)
{
    BlockRangeCheck check(*this);
    request.accept(check);
    if (bucketCount == 0 || !request.accept(*this)) {
        parent->handleIoRequest(request);
    }
}

std::uint64_t BlockDeviceCacheBase::bucketLength(std::int64_t bucketStart) const
{
    return static_cast<std::uint64_t>(bucketStart) == lastBucketStart ? lastBucketBlocks : bucketBlocks;
}

std::uint8_t* BlockDeviceCacheBase::slotData(std::size_t slot) const
{
    return static_cast<std::uint8_t*>(memory->getBuffer()) + slot * bucketBlocks * bytesPerBlock;
}

std::int64_t BlockDeviceCacheBase::bucketOf(std::uint64_t block) const
{
    return static_cast<std::int64_t>(block / bucketBlocks * bucketBlocks);
}

bool BlockDeviceCacheBase::touchesCache(std::uint64_t start, std::uint64_t count) const
{
    if (count == 0) {
        return false;
    }
    const auto first = bucketIndex.lower_bound(bucketOf(start));
    return first != bucketIndex.end() && first->first <= bucketOf(start + count - 1);
}

const BlockDeviceCacheBase::Entry* BlockDeviceCacheBase::touch(std::int64_t bucketStart)
{
    const auto found = bucketIndex.find(bucketStart);
    if (found == bucketIndex.end()) {
        return nullptr;
    }
    recency.splice(recency.end(), recency, found->second.recency);
    return &found->second;
}

std::size_t BlockDeviceCacheBase::bringIn(std::int64_t bucketStart)
{
    std::size_t slot = 0;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else if (slotsCreated < bucketCount) {
        slot = slotsCreated++;
    } else {
        const std::int64_t oldest = recency.front();
        slot = bucketIndex.at(oldest).slot;
        if (isSlotDirty(slot)) {
            // The older half of the cache goes back at once, lowest first.
            std::vector<std::pair<std::int64_t, std::size_t>> older;
            auto it = recency.begin();
            for (std::uint64_t i = 0; i < (bucketCount + 1) / 2 && it != recency.end(); ++i, ++it) {
                older.emplace_back(*it, bucketIndex.at(*it).slot);
            }
            std::sort(older.begin(), older.end());
            for (const auto& [start, olderSlot] : older) {
                if (isSlotDirty(olderSlot)) {
                    flushBucket(start, olderSlot);
                }
            }
        }
        recency.erase(bucketIndex.at(oldest).recency);
        bucketIndex.erase(oldest);
    }
    bucketIndex[bucketStart] = Entry{slot, recency.insert(recency.end(), bucketStart)};
    return slot;
}

void BlockDeviceCacheBase::forget(std::int64_t bucketStart)
{
    const auto found = bucketIndex.find(bucketStart);
    if (found != bucketIndex.end()) {
        freeSlots.push_back(found->second.slot);
        recency.erase(found->second.recency);
        bucketIndex.erase(found);
    }
}

void BlockDeviceCacheBase::parentRead(std::int64_t start, std::uint64_t count, void* buffer)
{
    IoRequestRead request(static_cast<std::uint64_t>(start), count, buffer, true);
    parent->handleIoRequest(request);
}

void BlockDeviceCacheBase::parentWrite(std::int64_t start, std::uint64_t count, const void* data)
{
    IoRequestWrite request(static_cast<std::uint64_t>(start), count, data, true, false, false);
    parent->handleIoRequest(request);
}

template <class F>
void BlockDeviceCacheBase::forEachBucketPart(std::uint64_t start, std::uint64_t count, F&& f) const
{
    BucketPart part;
    while (part.done < count) {
        const std::uint64_t block = start + part.done;
        part.bucket = bucketOf(block);
        part.length = bucketLength(part.bucket);
        part.offset = block - static_cast<std::uint64_t>(part.bucket);
        part.count = std::min(count - part.done, part.length - part.offset);
        f(part);
        part.done += part.count;
    }
}

void BlockDeviceCacheBase::flush()
{
    Core::TraceScope scope("BlockDeviceCache", "flush");
    for (const auto& [start, entry] : bucketIndex) {
        if (isSlotDirty(entry.slot)) {
            flushBucket(start, entry.slot);
        }
    }
}

bool BlockDeviceCacheBase::handleRead(IoRequestRead& request)
{
    Core::TraceScope scope(kClassName, "handleRead");
    if (request.uncached && !touchesCache(request.start, request.count)) {
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(request.buffer);
    DirectRun run;
    auto readRun = [&] {
        if (run.count != 0) {
            parentRead(run.start, run.count, out + run.offset * bytesPerBlock);
            run = DirectRun();
        }
    };
    forEachBucketPart(request.start, request.count, [&](const BucketPart& part) {
        const std::int64_t bucket = part.bucket;
        const std::uint64_t length = part.length;
        const std::uint64_t offset = part.offset;
        const std::uint64_t count = part.count;
        const std::uint64_t done = part.done;
        std::uint8_t* destination = out + done * bytesPerBlock;
        if (const Entry* entry = touch(bucket)) {
            readRun();
            readBucket(bucket, length, true, entry->slot, offset, count, destination);
        } else if (!request.uncached) {
            readRun();
            const std::size_t slot = bringIn(bucket);
            try {
                readBucket(bucket, length, false, slot, offset, count, destination);
            } catch (...) {
                // A bucket that could not be loaded holds nothing to serve.
                forget(bucket);
                throw;
            }
        } else {
            run.add(bucket + static_cast<std::int64_t>(offset), count, done);
        }
    });
    readRun();
    return true;
}

bool BlockDeviceCacheBase::handleWrite(IoRequestWrite& request)
{
    Core::TraceScope scope(kClassName, "handleWrite");
    if (request.uncached && !touchesCache(request.start, request.count)) {
        return false;
    }
    const auto* in = static_cast<const std::uint8_t*>(request.data);
    if (request.writeThrough) {
        IoRequestWrite whole(request.start, request.count, request.data, request.uncached, true,
                             request.verifyAfterWrite);
        parent->handleIoRequest(whole);
    }
    DirectRun run;
    auto writeRun = [&] {
        if (run.count != 0) {
            parentWrite(run.start, run.count, in + run.offset * bytesPerBlock);
            run = DirectRun();
        }
    };
    forEachBucketPart(request.start, request.count, [&](const BucketPart& part) {
        const std::int64_t bucket = part.bucket;
        const std::uint64_t length = part.length;
        const std::uint64_t offset = part.offset;
        const std::uint64_t count = part.count;
        const std::uint64_t done = part.done;
        const std::uint8_t* source = in + done * bytesPerBlock;
        if (const Entry* entry = touch(bucket)) {
            writeRun();
            writeBucket(bucket, length, true, entry->slot, offset, count, source, request.writeThrough);
        } else if (!request.uncached) {
            const std::size_t slot = bringIn(bucket);
            try {
                writeBucket(bucket, length, false, slot, offset, count, source, request.writeThrough);
            } catch (...) {
                forget(bucket);
                throw;
            }
        } else if (!request.writeThrough) {
            run.add(bucket + static_cast<std::int64_t>(offset), count, done);
        }
    });
    writeRun();
    return true;
}

bool BlockDeviceCacheBase::handleVerify(IoRequestVerify& request)
{
    Core::TraceScope scope(kClassName, "handleVerify");
    if (touchesCache(request.start, request.count)) {
        for (std::int64_t bucket = bucketOf(request.start);
             bucket <= bucketOf(request.start + request.count - 1); bucket += static_cast<std::int64_t>(bucketBlocks)) {
            if (const Entry* entry = touch(bucket)) {
                flushBucket(bucket, entry->slot);
            }
        }
    }
    return false;
}

} // namespace Tovra::Disk
