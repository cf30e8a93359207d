/*
 * Runs two strategies of a block cache over a parent device that records the ranges it is asked
 * for, so that both the bytes returned and the transfers behind them can be checked. CachedParent
 * builds the pair: its read() goes through the cache, while parentBytes() looks at the parent
 * directly and leaves no trace in the records. The typed tests state what both strategies share,
 * and the plain ones where they differ, above all in what a partial write loads and a flush sends.
 * The last test builds caches through make(), with memory from registered factories.
 */
#include "DiskFixture.h"
#include "DiskTestDoubles.h"
#include "Disk/CachedDevice/BlockDeviceCache.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace DiskTest;
using Range = CountingDevice::Range;
using WholeCache = Disk::BlockDeviceCache<Disk::WholeBucketStrategy>;
using MinimiseCache = Disk::BlockDeviceCache<Disk::MinimiseIoCountStrategy>;

class VectorMemory : public Tovra::Hal::LargeMemoryAllocation {
public:
    explicit VectorMemory(std::size_t size) : bytes_(size) {}
    void* getBuffer() override { return bytes_.data(); }
    std::uint64_t getSize() override { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// A counting parent with distinct bytes in every block, and a cache of the
// strategy over it.
template <class Cache>
struct CachedParent {
    CachedParent(std::uint64_t blocks, std::uint64_t bucketBlocks, std::uint64_t buckets)
        : parent(std::make_shared<CountingDevice>(blocks))
    {
        parent->bytes() = pattern(blocks * 512, 17);
        cache = std::make_shared<Cache>(parent, bucketBlocks, buckets,
                                        std::make_shared<VectorMemory>(bucketBlocks * buckets * 512));
    }
    std::vector<std::uint8_t> read(std::uint64_t start, std::uint64_t count, bool uncached = false)
    {
        std::vector<std::uint8_t> out(count * 512);
        cache->readDevice(start, count, out.data(), uncached);
        return out;
    }
    std::vector<std::uint8_t> parentBytes(std::uint64_t start, std::uint64_t count)
    {
        return std::vector<std::uint8_t>(parent->bytes().begin() + static_cast<std::ptrdiff_t>(start * 512),
                                         parent->bytes().begin() + static_cast<std::ptrdiff_t>((start + count) * 512));
    }
    // Forgets only the recorded reads and writes. Cached buckets, the parent's bytes and its
    // recorded flushes stay.
    void clear()
    {
        parent->reads.clear();
        parent->writes.clear();
    }

    // Members are destroyed in reverse order, so the cache goes first and can still write its
    // dirty buckets to a living parent.
    std::shared_ptr<CountingDevice> parent;
    std::shared_ptr<Cache> cache;
};

template <class Cache>
class BlockDeviceCacheTest : public ::testing::Test {};
using Strategies = ::testing::Types<WholeCache, MinimiseCache>;
TYPED_TEST_SUITE(BlockDeviceCacheTest, Strategies);

TYPED_TEST(BlockDeviceCacheTest, BucketsAndTheShortLastBucket)
{
    CachedParent<TypeParam> set(1000, 64, 8);
    EXPECT_EQ(set.cache->getBlockCount(), 1000u);
    EXPECT_EQ(set.cache->getLastBucketStart(), 960u);
    EXPECT_EQ(set.cache->getLastBucketBlocks(), 40u);
    EXPECT_EQ(set.read(950, 50), set.parentBytes(950, 50));
    // Blocks 950 to 999 straddle two buckets, and each is loaded whole. The second load stops at
    // 40 blocks because 15 buckets of 64 already cover 960 of the 1000.
    EXPECT_EQ(set.parent->reads, (std::vector<Range>{{896, 64}, {960, 40}}));
    set.clear();
    EXPECT_EQ(set.read(900, 100), set.parentBytes(900, 100));
    EXPECT_TRUE(set.parent->reads.empty());
    // Buckets are named by their first block, the one used longest ago first.
    EXPECT_EQ(set.cache->getBucketsByRecency(), (std::vector<std::int64_t>{896, 960}));
}

TYPED_TEST(BlockDeviceCacheTest, UncachedReadsTakeCachedBucketsAndSendTheRestInRuns)
{
    CachedParent<TypeParam> set(256, 8, 4);
    EXPECT_EQ(set.read(40, 8, true), set.parentBytes(40, 8));
    EXPECT_EQ(set.parent->reads, (std::vector<Range>{{40, 8}}));
    EXPECT_TRUE(set.cache->getBucketsByRecency().empty());

    set.read(10, 2); // bucket 8 comes in
    set.clear();
    EXPECT_EQ(set.read(0, 32, true), set.parentBytes(0, 32));
    // The cached bucket, 8 to 15, splits the request. The missing buckets 16 and 24 adjoin, so
    // they go as one read of 16 blocks.
    EXPECT_EQ(set.parent->reads, (std::vector<Range>{{0, 8}, {16, 16}}));
}

TYPED_TEST(BlockDeviceCacheTest, WriteThroughReachesTheParentFirstAndCachedWritesWaitForAFlush)
{
    CachedParent<TypeParam> set(256, 8, 4);
    set.read(0, 8);
    const std::vector<std::uint8_t> data = pattern(3 * 512, 5);
    set.clear();
    set.cache->writeDevice(2, 3, data.data(), false, true, false);
    EXPECT_EQ(set.parent->writes, (std::vector<Range>{{2, 3}}));
    EXPECT_EQ(set.parentBytes(2, 3), data);
    // Taken from the parent after the write: had the cached bucket kept its old blocks 2 to 4, the
    // read below would differ.
    std::vector<std::uint8_t> expected = set.parentBytes(0, 8);
    EXPECT_EQ(set.read(0, 8), expected);
    EXPECT_TRUE(set.parent->reads.empty());

    // Without write-through the parent sees nothing until a flush.
    const std::vector<std::uint8_t> later = pattern(512, 6);
    set.clear();
    set.cache->writeDevice(6, 1, later.data(), false, false, false);
    EXPECT_TRUE(set.parent->writes.empty());
    EXPECT_NE(set.parentBytes(6, 1), later);
    // A flush or trim request changes nothing and reaches nobody.
    set.cache->flushCache(0, -1);
    set.cache->trim(0, 8);
    EXPECT_TRUE(set.parent->writes.empty());
    EXPECT_TRUE(set.parent->flushes.empty());
    set.cache->flush();
    EXPECT_EQ(set.parentBytes(6, 1), later);
    // Verify writes back the range's buckets first.
    set.cache->writeDevice(7, 1, later.data(), false, false, false);
    set.clear();
    set.cache->verifyDevice(0, 8, false);
    EXPECT_FALSE(set.parent->writes.empty());
    EXPECT_EQ(set.parentBytes(7, 1), later);
}

TYPED_TEST(BlockDeviceCacheTest, WithoutBucketsEveryRequestGoesToTheParent)
{
    // With no buckets nothing can be held back, so a write without write-through goes out at once,
    // and flushCache() is passed on, unlike in a cache with buckets.
    CachedParent<TypeParam> set(64, 8, 0);
    const std::vector<std::uint8_t> data = pattern(2 * 512, 8);
    set.cache->writeDevice(3, 2, data.data(), false, false, false);
    EXPECT_EQ(set.parent->writes, (std::vector<Range>{{3, 2}}));
    EXPECT_EQ(set.read(3, 2), data);
    EXPECT_EQ(set.parent->reads, (std::vector<Range>{{3, 2}}));
    set.cache->flushCache(0, -1);
    EXPECT_EQ(set.parent->flushes.size(), 1u);
}

TYPED_TEST(BlockDeviceCacheTest, EvictingADirtyBucketWritesBackTheOlderHalfLowestFirst)
{
    CachedParent<TypeParam> set(64, 4, 8);
    const std::vector<std::uint8_t> data = pattern(4 * 512, 9);
    // The order of writing sets the age: the buckets starting at 20, 8, 28 and 4 form the older
    // half, those at 0, 12, 24 and 16 the newer. Each write covers its whole bucket, so neither
    // strategy has to load anything first.
    for (std::uint64_t bucket : {5, 2, 7, 1, 0, 3, 6, 4}) {
        set.cache->writeDevice(bucket * 4, 4, data.data(), false, false, false);
    }
    EXPECT_TRUE(set.parent->writes.empty());
    set.read(32, 1); // bucket 8 takes the slot of bucket 5
    // Only the bucket at 20 has to leave, but the four oldest are written back together, sorted by
    // position and not by age. The other three stay cached.
    EXPECT_EQ(set.parent->writes, (std::vector<Range>{{4, 4}, {8, 4}, {20, 4}, {28, 4}}));
    EXPECT_EQ(set.cache->getBucketsByRecency(), (std::vector<std::int64_t>{8, 28, 4, 0, 12, 24, 16, 32}));
    // The written-back buckets are clean: the next evictions write nothing.
    set.clear();
    set.read(36, 1);
    set.read(40, 1);
    EXPECT_TRUE(set.parent->writes.empty());
    // What is left goes back on destruction.
    set.cache.reset();
    // The four newer buckets had not been written back until now, so their data would be lost if
    // destruction skipped them.
    EXPECT_EQ(set.parent->writes, (std::vector<Range>{{0, 4}, {12, 4}, {16, 4}, {24, 4}}));
}

TYPED_TEST(BlockDeviceCacheTest, AFailedLoadLeavesNothingToServe)
{
    CachedParent<TypeParam> set(64, 8, 2);
    // The read below asks for block 1 alone, yet loading its bucket covers 0 to 7 and so meets the
    // bad block 3.
    set.parent->badBlocks.insert(3);
    std::vector<std::uint8_t> out(512);
    EXPECT_THROW(set.cache->readDevice(1, 1, out.data(), false), Disk::XDiskError);
    EXPECT_TRUE(set.cache->getBucketsByRecency().empty());
    set.parent->badBlocks.clear();
    EXPECT_EQ(set.read(0, 8), set.parentBytes(0, 8));
    // Blocks 60 to 64 run one past the end of the 64-block parent. `out` holds a single block, so
    // the request must be refused before anything is copied.
    EXPECT_THROW(set.cache->readDevice(60, 5, out.data(), false), Disk::XDiskError);
}

TEST(BlockDeviceCacheWholeBucket, APartialWriteToANewBucketLoadsItFirst)
{
    CachedParent<WholeCache> set(64, 8, 2);
    const std::vector<std::uint8_t> data = pattern(3 * 512, 10);
    set.cache->writeDevice(2, 3, data.data(), false, false, false);
    // The write covers blocks 2 to 4 only. The other five must come from the parent, since a flush
    // sends the bucket whole and would otherwise write bytes never loaded.
    EXPECT_EQ(set.parent->reads, (std::vector<Range>{{0, 8}}));
    set.cache->writeDevice(8, 8, pattern(8 * 512, 11).data(), false, false, false);
    EXPECT_EQ(set.parent->reads.size(), 1u);
    set.cache->flush();
    EXPECT_EQ(set.parent->writes, (std::vector<Range>{{0, 8}, {8, 8}}));
    EXPECT_EQ(set.parentBytes(2, 3), data);

    // A partial write-through to a new bucket: the parent first, then the
    // load brings the new data in.
    set.clear();
    const std::vector<std::uint8_t> through = pattern(512, 12);
    set.cache->writeDevice(20, 1, through.data(), false, true, false);
    EXPECT_EQ(set.parent->writes, (std::vector<Range>{{20, 1}}));
    EXPECT_EQ(set.parent->reads, (std::vector<Range>{{16, 8}}));
    EXPECT_EQ(set.read(20, 1), through);
    set.cache->flush();
    // The parent already has the block, so the bucket is clean and the flush adds no write to the
    // one counted.
    EXPECT_EQ(set.parent->writes.size(), 1u);
}

TEST(BlockDeviceCacheMinimiseIo, WritesNeverReadAndFlushesWriteOnlyTheChangedRuns)
{
    CachedParent<MinimiseCache> set(64, 8, 2);
    const std::vector<std::uint8_t> data = pattern(3 * 512, 13);
    set.cache->writeDevice(0, 3, data.data(), false, false, false);
    EXPECT_TRUE(set.parent->reads.empty());
    // The whole bucket: exactly the blocks outside the 3, in one transfer.
    std::vector<std::uint8_t> expected = set.parentBytes(0, 8);
    std::copy(data.begin(), data.end(), expected.begin());
    EXPECT_EQ(set.read(0, 8), expected);
    // Blocks 0 to 2 are known from the write and must not be loaded over, as the parent still has
    // their old contents.
    EXPECT_EQ(set.parent->reads, (std::vector<Range>{{3, 5}}));
    // The dirty run goes on over the loaded blocks after it.
    set.cache->flush();
    // Three blocks changed but eight are written: 3 to 7 were loaded, so their bytes are known and
    // the bucket goes in one transfer.
    EXPECT_EQ(set.parent->writes, (std::vector<Range>{{0, 8}}));

    // Dirty blocks between blocks never loaded: one transfer each.
    set.clear();
    const std::vector<std::uint8_t> one = pattern(512, 14);
    set.cache->writeDevice(9, 1, one.data(), false, false, false);
    set.cache->writeDevice(13, 1, one.data(), false, false, false);
    EXPECT_TRUE(set.parent->reads.empty());
    set.cache->flush();
    // Joining the two would also write blocks 10 to 12, whose contents the cache never loaded.
    EXPECT_EQ(set.parent->writes, (std::vector<Range>{{9, 1}, {13, 1}}));
    // Reading block 11 loads the blocks between the first and last not loaded.
    set.clear();
    EXPECT_EQ(set.read(11, 1), set.parentBytes(11, 1));
    // Blocks 8, 10 to 12, 14 and 15 are missing, so the span is 8 to 15 and takes in 9 and 13.
    // Those were just flushed, so the parent returns the same bytes.
    EXPECT_EQ(set.parent->reads, (std::vector<Range>{{8, 8}}));
    EXPECT_EQ(set.read(8, 8), set.parentBytes(8, 8));
    EXPECT_EQ(set.parent->reads.size(), 1u);
}

class BlockDeviceCacheMakeTest : public DiskFixture {};

TEST_F(BlockDeviceCacheMakeTest, MemoryComesFromTheLargeMemoryFactory)
{
    auto parent = std::make_shared<CountingDevice>(4096);
    // No factory is registered yet, so there is no memory to be had, and make() answers null
    // instead of raising.
    EXPECT_EQ(WholeCache::make(parent, 64, 16, 8), nullptr);
    ASSERT_TRUE(mgr().addObject(new Tovra::Hal::LargeMemoryAllocationFactory(mgr()), false));
    ASSERT_TRUE(mgr().addObject(new Tovra::Hal::ManagedLargeMemoryAllocationFactory(mgr()), false));
    auto whole = WholeCache::make(parent, 64, 16, 8);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getBucketBlocks(), 64u);
    // make() may settle for fewer buckets than the 16 asked for, but not for fewer than its last
    // argument, 8.
    EXPECT_GE(whole->getBucketCount(), 8u);
    EXPECT_LE(whole->getBucketCount(), 16u);
    auto minimise = MinimiseCache::make(parent, 32, 4, 2);
    ASSERT_NE(minimise, nullptr);
    const std::vector<std::uint8_t> data = pattern(100 * 512, 15);
    // Blocks 1000 to 1099 touch the four buckets at 992, 1024, 1056 and 1088. With possibly only 2
    // buckets granted, the request may push out buckets it has just filled, and the data must
    // survive that.
    minimise->writeDevice(1000, 100, data.data(), false, false, false);
    std::vector<std::uint8_t> back(data.size());
    minimise->readDevice(1000, 100, back.data(), false);
    EXPECT_EQ(back, data);
    EXPECT_THROW(minimise->readDevice(4090, 10, back.data(), false), Disk::XDiskError);
}

} // namespace
