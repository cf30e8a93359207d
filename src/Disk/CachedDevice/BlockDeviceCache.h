// The two cached block devices: WholeBucketStrategy loads and writes whole
// buckets with one dirty flag each; MinimiseIoCountStrategy keeps a state
// per block, so a write never forces a read and a flush writes only the
// runs that changed.
#pragma once

#include "Disk/CachedDevice/BlockDeviceCacheBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Disk {

struct WholeBucketStrategy;
struct MinimiseIoCountStrategy;

template <class Strategy>
class BlockDeviceCache;

template <>
class BlockDeviceCache<WholeBucketStrategy> : public BlockDeviceCacheBase {
public:
    // Between minimum and wanted buckets of memory from the engine's
    // large-memory factory; null when none is given.
    static std::shared_ptr<BlockDeviceCache> make(const BlockDeviceRef& parent, std::uint32_t bucketBlocks,
                                                  std::uint32_t wantedBuckets, std::uint32_t minimumBuckets);

    BlockDeviceCache(BlockDeviceRef parent, std::uint64_t bucketBlocks, std::uint64_t bucketCount,
                     std::shared_ptr<Hal::LargeMemoryAllocation> memory);
    // Writes every dirty bucket back (a failure is logged).
    ~BlockDeviceCache() override;

protected:
    void readBucket(std::int64_t bucketStart, std::uint64_t bucketLength, bool present, std::size_t slot,
                    std::uint64_t offset, std::uint64_t count, std::uint8_t* destination) override;
    void writeBucket(std::int64_t bucketStart, std::uint64_t bucketLength, bool present, std::size_t slot,
                     std::uint64_t offset, std::uint64_t count, const std::uint8_t* source,
                     bool writeThrough) override;
    void flushBucket(std::int64_t bucketStart, std::size_t slot) override;
    bool isSlotDirty(std::size_t slot) const override;

private:
    struct Slot {
        std::int64_t bucketStart = 0;
        std::uint8_t* data = nullptr;
        bool dirty = false;
    };

    Slot& slotFor(std::size_t slot, std::int64_t bucketStart);

    std::vector<Slot> slots;
};

template <>
class BlockDeviceCache<MinimiseIoCountStrategy> : public BlockDeviceCacheBase {
public:
    // Per-block states.
    static constexpr std::int32_t kNotLoaded = 0;
    static constexpr std::int32_t kClean = 1;
    static constexpr std::int32_t kDirty = 2;

    static std::shared_ptr<BlockDeviceCache> make(const BlockDeviceRef& parent, std::uint32_t bucketBlocks,
                                                  std::uint32_t wantedBuckets, std::uint32_t minimumBuckets);

    BlockDeviceCache(BlockDeviceRef parent, std::uint64_t bucketBlocks, std::uint64_t bucketCount,
                     std::shared_ptr<Hal::LargeMemoryAllocation> memory);
    // Writes every dirty run back (a failure is logged).
    ~BlockDeviceCache() override;

protected:
    void readBucket(std::int64_t bucketStart, std::uint64_t bucketLength, bool present, std::size_t slot,
                    std::uint64_t offset, std::uint64_t count, std::uint8_t* destination) override;
    void writeBucket(std::int64_t bucketStart, std::uint64_t bucketLength, bool present, std::size_t slot,
                     std::uint64_t offset, std::uint64_t count, const std::uint8_t* source,
                     bool writeThrough) override;
    void flushBucket(std::int64_t bucketStart, std::size_t slot) override;
    bool isSlotDirty(std::size_t slot) const override;

private:
    struct Slot {
        std::int64_t bucketStart = 0;
        std::uint8_t* data = nullptr;
        std::vector<std::int32_t> states;
    };

    Slot& slotFor(std::size_t slot, std::int64_t bucketStart);

    std::vector<Slot> slots;
    std::shared_ptr<std::vector<std::uint8_t>> scratch;
};

} // namespace Tovra::Disk
