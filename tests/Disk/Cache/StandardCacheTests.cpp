// Which transfers of a cached device reach the device.
#include "DiskFixture.h"
#include "DiskTestDoubles.h"
#include "TestSupport/WaitedAsyncIo.h"

#include "Disk/Cache/CacheController.h"
#include "Disk/Cache/StandardCache.h"
#include "Disk/Errors/XDiskError.h"
#include "Utilities/AsyncIo/AsyncIo.h"

#include <gtest/gtest.h>

using namespace DiskTest;
using namespace Tovra::Disk;

namespace {

using Range = CountingDevice::Range;

class StandardCacheTest : public DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        // 1 MiB of cache memory: 10 percent is 3 cache blocks of 64 x 512 bytes.
        controller_ = new CacheController(mgr(), 1024 * 1024);
        ASSERT_TRUE(mgr().addObject(controller_, false));
        device_ = std::make_shared<CountingDevice>(4096);
        device_->bytes() = pattern(4096 * 512, 1);
        ASSERT_TRUE(controller_->setCache(device_.get(), 10, -1));
    }

    std::vector<std::uint8_t> read(std::uint64_t start, std::uint64_t count, bool uncached = false)
    {
        std::vector<std::uint8_t> buffer(count * 512);
        EXPECT_TRUE(device_->read(start, count, buffer.data(), uncached));
        return buffer;
    }

    std::vector<std::uint8_t> deviceBytes(std::uint64_t start, std::uint64_t count)
    {
        auto first = device_->bytes().begin() + static_cast<std::ptrdiff_t>(start * 512);
        return {first, first + static_cast<std::ptrdiff_t>(count * 512)};
    }

    CacheController* controller_ = nullptr;
    std::shared_ptr<CountingDevice> device_;
};

TEST_F(StandardCacheTest, RepeatedReadsAreServedFromTheCache)
{
    // A read that misses reads on to the end of its cache block.
    const auto first = read(10, 20);
    EXPECT_EQ(first, deviceBytes(10, 20));
    EXPECT_EQ(device_->reads, (std::vector<Range>{{10, 54}}));
    EXPECT_EQ(read(12, 5), deviceBytes(12, 5));
    EXPECT_EQ(read(40, 24), deviceBytes(40, 24));
    // Only the missing blocks are fetched, in runs.
    EXPECT_EQ(read(5, 30), deviceBytes(5, 30));
    EXPECT_EQ(device_->reads, (std::vector<Range>{{10, 54}, {5, 5}}));
    EXPECT_EQ(read(60, 8), deviceBytes(60, 8));
    EXPECT_EQ(device_->reads.back(), (Range{64, 64}));
}

// A cache of 32 cache blocks: device transfers cross cache blocks, up to 1 MiB.
TEST_F(StandardCacheTest, TransfersCrossCacheBlocks)
{
    ASSERT_TRUE(controller_->setCache(device_.get(), 100, -1));
    // Across a boundary in one read, on to the end of its cache block.
    EXPECT_EQ(read(100, 64), deviceBytes(100, 64));
    EXPECT_EQ(device_->reads, (std::vector<Range>{{100, 3 * 64 - 100}}));
    // A read that goes on from blocks held reads on through the following
    // cache blocks not held yet: 16 of them, half the cache.
    EXPECT_EQ(read(3 * 64 - 10, 20), deviceBytes(3 * 64 - 10, 20));
    EXPECT_EQ(device_->reads.back(), (Range{3 * 64, 15 * 64}));
    EXPECT_EQ(read(500, 500), deviceBytes(500, 500));
    EXPECT_EQ(device_->reads.size(), 2u);
    // Reading on stops at a cache block already held.
    read(20 * 64, 1);
    EXPECT_EQ(read(18 * 64, 10), deviceBytes(18 * 64, 10));
    EXPECT_EQ(device_->reads.back(), (Range{18 * 64, 2 * 64}));
    // A bad block on the way on costs only the blocks read on.
    read(3400, 100);
    device_->badBlocks.insert(3600);
    EXPECT_EQ(read(3520, 10), deviceBytes(3520, 10));
    EXPECT_EQ(device_->reads.back(), (Range{3520, 10}));
    device_->badBlocks.clear();

    // Dirty runs that meet at cache-block boundaries are written together;
    // a gap or a cache block not held ends a write.
    device_->reads.clear();
    const auto data = pattern(300 * 512, 9);
    ASSERT_TRUE(device_->write(2048, 256, data.data()));
    ASSERT_TRUE(device_->write(2400, 3, data.data()));
    ASSERT_TRUE(device_->write(3000, 10, data.data()));
    ASSERT_TRUE(device_->write(3020, 2, data.data()));
    EXPECT_TRUE(device_->writes.empty());
    device_->flushCache(0, -1);
    EXPECT_EQ(device_->writes, (std::vector<Range>{{2048, 256}, {2400, 3}, {3000, 10}, {3020, 2}}));
    EXPECT_TRUE(device_->reads.empty());
    EXPECT_EQ(deviceBytes(2048, 256), std::vector<std::uint8_t>(data.begin(), data.begin() + 256 * 512));
    EXPECT_EQ(deviceBytes(3000, 10), std::vector<std::uint8_t>(data.begin(), data.begin() + 10 * 512));
    // Evicted in order, the cache blocks of a long write go out together.
    device_->writes.clear();
    const auto more = pattern(20 * 64 * 512, 10);
    ASSERT_TRUE(device_->write(0, 20 * 64, more.data()));
    for (std::uint64_t i = 0; i < 32; ++i)
        read(2048 + i * 64, 1);
    ASSERT_FALSE(device_->writes.empty());
    EXPECT_EQ(device_->writes.front(), (Range{0, 20 * 64}));
    EXPECT_EQ(deviceBytes(0, 20 * 64), more);
}

TEST_F(StandardCacheTest, UncachedReadsReachTheDeviceAfterDirtyBlocksAreWritten)
{
    read(0, 8);
    const auto data = pattern(4 * 512, 5);
    ASSERT_TRUE(device_->write(2, 4, data.data()));
    EXPECT_TRUE(device_->writes.empty());
    const auto uncached = read(0, 8, true);
    EXPECT_EQ(device_->writes, (std::vector<Range>{{2, 4}}));
    EXPECT_EQ(device_->reads.back(), (Range{0, 8}));
    EXPECT_EQ(uncached, deviceBytes(0, 8));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), uncached.begin() + 2 * 512));
}

TEST_F(StandardCacheTest, WritesStayInTheCacheUntilFlushedOrEvicted)
{
    const auto data = pattern(3 * 512, 8);
    const auto before = deviceBytes(100, 3);
    ASSERT_TRUE(device_->write(100, 3, data.data()));
    EXPECT_TRUE(device_->writes.empty());
    EXPECT_EQ(deviceBytes(100, 3), before);
    // The cached blocks answer without a device read.
    EXPECT_EQ(read(100, 3), data);
    EXPECT_TRUE(device_->reads.empty());

    device_->flushCache(0, -1);
    EXPECT_EQ(device_->writes, (std::vector<Range>{{100, 3}}));
    EXPECT_EQ(deviceBytes(100, 3), data);
    // Nothing dirty is left: a second flush writes nothing.
    device_->flushCache(0, -1);
    EXPECT_EQ(device_->writes.size(), 1u);

    // Three cache blocks: a fourth evicts the least recently used, which is
    // written first.
    ASSERT_TRUE(device_->write(1000, 1, data.data()));
    read(2000, 1);
    read(3000, 1);
    read(100, 1);
    read(3500, 1);
    EXPECT_EQ(device_->writes.back(), (Range{1000, 1}));
    EXPECT_EQ(deviceBytes(1000, 1), std::vector<std::uint8_t>(data.begin(), data.begin() + 512));
}

TEST_F(StandardCacheTest, WriteThroughAndVerifyWritesReachTheDeviceAtOnce)
{
    struct Case {
        bool uncached;
        bool writeThrough;
        bool verify;
    };
    std::uint64_t block = 200;
    for (const Case& c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true}}) {
        read(block, 2);
        const auto data = pattern(2 * 512, static_cast<std::uint32_t>(block));
        ASSERT_TRUE(device_->write(block, 2, data.data(), c.uncached, c.writeThrough, c.verify));
        EXPECT_EQ(device_->writes.back(), (Range{block, 2}));
        EXPECT_EQ(deviceBytes(block, 2), data);
        // The cached copy is current.
        const std::size_t readsBefore = device_->reads.size();
        EXPECT_EQ(read(block, 2), data);
        EXPECT_EQ(device_->reads.size(), readsBefore);
        block += 100;
    }
    device_->flushCache(0, -1);
    EXPECT_EQ(device_->writes.size(), 3u);
}

TEST_F(StandardCacheTest, ARangeBeyondTheCachedBlocksGoesToTheDevice)
{
    ASSERT_TRUE(controller_->setCache(device_.get(), 5, 128));
    EXPECT_EQ(device_->getCache()->getCachedBlocks(), 128u);
    read(120, 16);
    read(120, 16);
    EXPECT_EQ(device_->reads, (std::vector<Range>{{120, 8}, {128, 8}, {128, 8}}));
}

TEST_F(StandardCacheTest, AFailedWriteBackKeepsTheDirtyBlocks)
{
    const auto data = pattern(512, 4);
    ASSERT_TRUE(device_->write(7, 1, data.data()));
    device_->badBlocks.insert(7);
    EXPECT_THROW(device_->flushCache(0, -1), XDiskError);
    EXPECT_THROW(controller_->removeCache(device_.get()), XDiskError);
    ASSERT_NE(device_->getCache(), nullptr);
    device_->badBlocks.clear();
    controller_->removeCache(device_.get());
    EXPECT_EQ(device_->getCache(), nullptr);
    EXPECT_EQ(deviceBytes(7, 1), data);
}

TEST_F(StandardCacheTest, AReadErrorInALongReadIsRetriedBlockByBlock)
{
    device_->badBlocks.insert(40);
    std::vector<std::uint8_t> buffer(64 * 512);
    EXPECT_THROW(device_->read(10, 64, buffer.data()), XDiskError);
    // The blocks before the bad one were read one by one after the failure.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 30 * 512, device_->bytes().begin() + 10 * 512));
}

// A device that takes read-aheads and writes behind: each moves the bytes
// when it is waited for, whole, short or failed as the test says (failed
// also where a bad block lies in it).
class ReadAheadDevice : public CountingDevice {
public:
    enum class Outcome { Whole, Short, Failed };

    using CountingDevice::CountingDevice;
    ~ReadAheadDevice() override { releaseCache(); }

    std::shared_ptr<Tovra::Utilities::AsyncIo> readAheadDevice(std::uint64_t start, std::uint64_t count,
                                                               void* buffer) override
    {
        aheads.push_back({start, count});
        return held(outcome, start, count, static_cast<std::uint8_t*>(buffer), false);
    }
    std::shared_ptr<Tovra::Utilities::AsyncIo> writeBehindDevice(std::uint64_t start, std::uint64_t count,
                                                                 const void* data) override
    {
        behinds.push_back({start, count});
        behindBytes.push_back(data);
        mostBehindsOpen = std::max(mostBehindsOpen, ++behindsOpen);
        for (const Range& open : openBehinds)
            overlapped = overlapped || (start < open.start + open.count && open.start < start + count);
        openBehinds.push_back({start, count});
        return held(behindOutcome, start, count, const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(data)),
                    true);
    }

    Outcome outcome = Outcome::Whole;
    Outcome behindOutcome = Outcome::Whole;
    std::vector<Range> aheads;
    std::vector<Range> behinds;
    // The bytes each write behind was started from.
    std::vector<const void*> behindBytes;
    // Writes behind started and not yet waited for; the most at once.
    std::size_t behindsOpen = 0;
    std::size_t mostBehindsOpen = 0;
    // Those in flight, and whether two over the same blocks ever were.
    std::vector<Range> openBehinds;
    bool overlapped = false;

private:
    // A transfer that moves its blocks (half of them when short) when first
    // waited for.
    std::shared_ptr<Tovra::Utilities::AsyncIo> held(Outcome outcome, std::uint64_t start, std::uint64_t count,
                                                    std::uint8_t* buffer, bool write)
    {
        return std::make_shared<Tovra::Testing::WaitedAsyncIo>(
            [this, outcome, start, count, buffer,
             write](std::uint64_t& moved) -> std::shared_ptr<Tovra::Core::GenericError> {
                if (write) {
                    --behindsOpen;
                    openBehinds.erase(std::find(openBehinds.begin(), openBehinds.end(), Range{start, count}));
                }
                bool bad = false;
                for (std::uint64_t b = start; b < start + count; ++b)
                    bad = bad || badBlocks.count(b) != 0;
                if (bad || outcome == Outcome::Failed)
                    return payload("transfer failed");
                const std::uint64_t blocks = outcome == Outcome::Short ? count / 2 : count;
                std::uint8_t* at = bytes().data() + start * 512;
                if (write)
                    std::memcpy(at, buffer, blocks * 512);
                else
                    std::memcpy(buffer, at, blocks * 512);
                moved = blocks * 512;
                return nullptr;
            });
    }
};

// 32 cache blocks: batches of 16.
class ReadAheadTest : public DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        controller_ = new CacheController(mgr(), 1024 * 1024);
        ASSERT_TRUE(mgr().addObject(controller_, false));
        device_ = std::make_shared<ReadAheadDevice>(16384);
        device_->bytes() = pattern(16384 * 512, 3);
        ASSERT_TRUE(controller_->setCache(device_.get(), 100, -1));
    }

    // Blocks first to last in reads of 64, each checked against the device.
    void readThrough(std::uint64_t first, std::uint64_t last)
    {
        std::vector<std::uint8_t> buffer(64 * 512);
        for (std::uint64_t b = first; b < last; b += 64) {
            ASSERT_TRUE(device_->read(b, 64, buffer.data()));
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), device_->bytes().begin() + b * 512)) << b;
        }
    }

    CacheController* controller_ = nullptr;
    std::shared_ptr<ReadAheadDevice> device_;
};

TEST_F(ReadAheadTest, AStreamOfReadsHasTheNextBatchInFlightAndServesItFromTheCache)
{
    readThrough(0, 8192);
    // The first reads go to the device while the stream begins; after that
    // every batch arrived ahead of the reads, two batches of a third of the
    // cache in flight, the second issued before the first is read.
    EXPECT_EQ(device_->reads, (std::vector<Range>{{0, 64}, {64, 16 * 64}}));
    ASSERT_GE(device_->aheads.size(), 2u);
    EXPECT_EQ(device_->aheads[0], (Range{17 * 64, 10 * 64}));
    EXPECT_EQ(device_->aheads[1], (Range{27 * 64, 10 * 64}));
    std::uint64_t next = 17 * 64;
    for (const Range& ahead : device_->aheads) {
        EXPECT_EQ(ahead.start, next);
        next = ahead.start + ahead.count;
    }
    EXPECT_GE(next, 8192u);
    // A read elsewhere is no stream: nothing is read ahead for it.
    device_->aheads.clear();
    readThrough(12000, 12064);
    EXPECT_TRUE(device_->aheads.empty());

    // On to the device's end: no read-ahead reaches past it, and a write
    // after the read-aheads is what is read back.
    readThrough(8192, 16384);
    EXPECT_EQ(device_->reads.size(), 3u);
    for (const Range& ahead : device_->aheads)
        EXPECT_LE(ahead.start + ahead.count, 16384u);
    readThrough(0, 128);
    const auto data = pattern(64 * 512, 8);
    ASSERT_TRUE(device_->write(64 * 64, 64, data.data()));
    device_->flushCache(0, -1);
    std::vector<std::uint8_t> back(64 * 512);
    ASSERT_TRUE(device_->read(64 * 64, 64, back.data()));
    EXPECT_EQ(back, data);
}

class FullCacheTest : public DiskFixture {};

TEST_F(FullCacheTest, AStreamThroughAFullCacheReadsEachBlockFromTheDeviceOnce)
{
    // A drive's share of a controller: 102 cache blocks, batches of 32 in
    // flight; streams of reads from a few blocks to more than the cache
    // holds run through it several times over.
    auto* controller = new CacheController(mgr(), 160 * 1024 * 1024);
    ASSERT_TRUE(mgr().addObject(controller, false));
    constexpr std::uint64_t kBlocks = 65536;
    for (const std::uint64_t step : {8u, 64u, 200u, 2048u, 3000u, 4096u, 8192u}) {
        SCOPED_TRACE(step);
        auto device = std::make_shared<ReadAheadDevice>(kBlocks);
        device->bytes() = pattern(kBlocks * 512, 5);
        ASSERT_TRUE(controller->setCache(device.get(), 2, -1));
        std::vector<std::uint8_t> buffer(step * 512);
        for (std::uint64_t b = 0; b < kBlocks; b += step) {
            const std::uint64_t count = std::min(step, kBlocks - b);
            ASSERT_TRUE(device->read(b, count, buffer.data()));
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count * 512),
                                   device->bytes().begin() + static_cast<std::ptrdiff_t>(b * 512)))
                << b;
        }
        std::vector<int> times(kBlocks, 0);
        for (const auto* ranges : {&device->reads, &device->aheads})
            for (const Range& r : *ranges)
                for (std::uint64_t b = r.start; b < r.start + r.count; ++b)
                    ++times[b];
        for (std::uint64_t b = 0; b < kBlocks; ++b)
            ASSERT_EQ(times[b], 1) << "block " << b;
        EXPECT_FALSE(device->aheads.empty());
        controller->removeCache(device.get());
    }
}

TEST_F(ReadAheadTest, AReadAheadThatFailsOrComesBackShortIsDroppedAndTheBlocksAreReadAgain)
{
    for (const auto outcome : {ReadAheadDevice::Outcome::Short, ReadAheadDevice::Outcome::Failed}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        controller_->removeCache(device_.get());
        ASSERT_TRUE(controller_->setCache(device_.get(), 100, -1));
        device_->reads.clear();
        device_->aheads.clear();
        device_->outcome = outcome;
        readThrough(0, 4096);
        ASSERT_FALSE(device_->aheads.empty());
        // What was read ahead is read again, as the reads ask for it.
        const Range ahead = device_->aheads.front();
        EXPECT_NE(std::find_if(device_->reads.begin(), device_->reads.end(),
                               [&](const Range& r) { return r.start == ahead.start; }),
                  device_->reads.end());
    }
}

TEST_F(ReadAheadTest, ABadBlockInTheReadAheadIsStillReportedWhenItIsRead)
{
    device_->badBlocks.insert(20 * 64 + 5);
    std::vector<std::uint8_t> buffer(64 * 512);
    for (std::uint64_t b = 0; b < 20 * 64; b += 64)
        ASSERT_TRUE(device_->read(b, 64, buffer.data()));
    EXPECT_FALSE(device_->aheads.empty());
    EXPECT_THROW(device_->read(20 * 64, 64, buffer.data()), XDiskError);
    // The blocks after it are served as ever.
    device_->badBlocks.clear();
    readThrough(21 * 64, 40 * 64);
}

TEST_F(ReadAheadTest, WritesAndFlushesWaitForTheReadAheadAndAreNotUndoneByIt)
{
    readThrough(0, 2 * 64);
    ASSERT_FALSE(device_->aheads.empty());
    const Range ahead = device_->aheads.back();
    // Written in the cache while the read-ahead of the same blocks is in
    // flight: what is read back is what was written.
    const auto data = pattern(8 * 512, 9);
    ASSERT_TRUE(device_->write(ahead.start + 3, 8, data.data()));
    std::vector<std::uint8_t> back(8 * 512);
    ASSERT_TRUE(device_->read(ahead.start + 3, 8, back.data()));
    EXPECT_EQ(back, data);
    device_->flushCache(0, -1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), device_->bytes().begin() + (ahead.start + 3) * 512));
}

TEST_F(ReadAheadTest, EvictedDirtyBlocksAreWrittenBehindAndOnTheDeviceAfterAFlush)
{
    const auto data = pattern(96 * 64 * 512, 4);
    for (std::uint64_t b = 0; b < 96 * 64; b += 64)
        ASSERT_TRUE(device_->write(b, 64, data.data() + b * 512));
    device_->flushCache(0, -1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), device_->bytes().begin()));
    EXPECT_FALSE(device_->behinds.empty());
    EXPECT_LT(device_->writes.size(), device_->behinds.size());
    EXPECT_FALSE(device_->getCache()->hasDirtyBlocks());
}

TEST_F(ReadAheadTest, AFailedWriteBehindIsWrittenAgainAndWhatStillFailsStaysDirtyAndIsRaised)
{
    // Short: written again at once, nothing to report.
    device_->behindOutcome = ReadAheadDevice::Outcome::Short;
    const auto data = pattern(64 * 64 * 512, 6);
    for (std::uint64_t b = 0; b < 64 * 64; b += 64)
        ASSERT_TRUE(device_->write(b, 64, data.data() + b * 512));
    device_->flushCache(0, -1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), device_->bytes().begin()));
    ASSERT_FALSE(device_->behinds.empty());
    EXPECT_EQ(device_->writes.front(), device_->behinds.front());

    // A bad block: the write behind and the write again fail; the failure is
    // raised, and the blocks wait in the cache until they can be written.
    device_->behindOutcome = ReadAheadDevice::Outcome::Whole;
    device_->behinds.clear();
    const auto more = pattern(64 * 64 * 512, 7);
    device_->badBlocks.insert(5);
    bool raised = false;
    try {
        for (std::uint64_t b = 0; b < 64 * 64; b += 64)
            device_->write(b, 64, more.data() + b * 512);
        device_->flushCache(0, -1);
    } catch (const XDiskError&) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_TRUE(device_->getCache()->hasDirtyBlocks());
    device_->badBlocks.clear();
    device_->flushCache(0, -1);
    EXPECT_TRUE(std::equal(more.begin(), more.end(), device_->bytes().begin()));
}

TEST(CacheControllerTest, SizesCachesFromItsMemoryAndGetsItBack)
{
    CacheController controller(manager(), 1000 * 1024 + 512);
    CountingDevice device(100000);
    EXPECT_FALSE(controller.setCache(nullptr, 10, -1));
    EXPECT_FALSE(controller.setCache(&device, 0, -1));
    EXPECT_EQ(device.getCache(), nullptr);

    // 10 percent of 1024512 bytes is 102451, rounded down to whole KiB.
    ASSERT_TRUE(controller.setCache(&device, 10, -1));
    StandardCache* first = device.getCache();
    EXPECT_EQ(first->getSize(), 100u * 1024);
    EXPECT_EQ(first->getCachedBlocks(), 100000u);
    EXPECT_EQ(controller.getAvailableMemory(), controller.getMemory() - 100 * 1024);
    // The same percentage keeps the cache; another replaces it.
    ASSERT_TRUE(controller.setCache(&device, 10, -1));
    EXPECT_EQ(device.getCache(), first);
    ASSERT_TRUE(controller.setCache(&device, 50, 10));
    EXPECT_EQ(device.getCache()->getPercent(), 50);
    EXPECT_EQ(device.getCache()->getCachedBlocks(), 10u);

    // What is left limits the next cache; nothing left, no cache.
    CountingDevice other(100);
    ASSERT_TRUE(controller.setCache(&other, 90, -1));
    EXPECT_EQ(other.getCache()->getSize(), controller.getMemory() - 500 * 1024);
    CountingDevice third(100);
    EXPECT_FALSE(controller.setCache(&third, 10, -1));
    EXPECT_EQ(third.getCache(), nullptr);

    controller.removeCache(&device);
    controller.removeCache(&other);
    controller.removeCache(&third);
    EXPECT_EQ(controller.getAvailableMemory(), controller.getMemory());
    EXPECT_EQ(controller.getBlocksPerCacheBlock(), 64u);
}

// A drive's cache from the memory of a controller built from the manager
// handle reads a stream ahead in batches of 1 MiB or more, and however many
// drives take one, the caches together stay within that memory.
TEST(CacheControllerTest, DriveCachesOfTheDefaultMemoryReadAheadInBatchesOfAMiBAndShareIt)
{
    CacheController controller(manager());
    EXPECT_LT(controller.getMemory(), 256ull << 20);
    ReadAheadDevice drive(65536);
    drive.bytes() = pattern(65536 * 512, 5);
    ASSERT_TRUE(controller.setCache(&drive, 2, -1));
    std::vector<std::uint8_t> buffer(64 * 512);
    for (std::uint64_t b = 0; b < 32768; b += 64) {
        ASSERT_TRUE(drive.read(b, 64, buffer.data()));
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), drive.bytes().begin() + b * 512)) << b;
    }
    ASSERT_GE(drive.aheads.size(), 2u);
    for (std::size_t i = 0; i + 1 < drive.aheads.size(); ++i)
        EXPECT_GE(drive.aheads[i].count * 512, 1u << 20) << i;
    controller.removeCache(&drive);

    std::vector<std::unique_ptr<CountingDevice>> drives;
    std::uint64_t given = 0;
    for (int i = 0; i < 80; ++i) {
        drives.push_back(std::make_unique<CountingDevice>(100000));
        if (controller.setCache(drives.back().get(), 2, -1))
            given += drives.back()->getCache()->getSize();
    }
    EXPECT_LE(given, controller.getMemory());
    EXPECT_EQ(drives.back()->getCache(), nullptr);
    for (auto& each : drives)
        controller.removeCache(each.get());
    EXPECT_EQ(controller.getAvailableMemory(), controller.getMemory());
}

} // namespace

// Consecutive writes of blocks no slot holds gather into one run of up to
// 4 MiB, written behind in one transfer when it is full, broken or read;
// a short write alone, or one over blocks held, goes through the slots; a
// write longer than a run goes to the device at once; a gathered write
// that fails is written again, and what still fails is dirty in the cache
// and raised.
TEST_F(ReadAheadTest, ConsecutiveWritesGatherIntoOneRunWrittenBehind)
{
    struct Write {
        std::uint64_t start, count;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::vector<Range> behinds;
        std::vector<Range> direct;
    };
    auto stream = [](std::uint64_t start, std::uint64_t pieces, std::uint64_t count) {
        std::vector<Write> writes;
        for (std::uint64_t i = 0; i < pieces; ++i)
            writes.push_back({start + i * count, count});
        return writes;
    };
    const std::vector<Case> cases = {
        {"cache blocks in a row, across cache-block boundaries", stream(100, 40, 64), {{100, 40 * 64}}, {}},
        {"a full run leaves, the rest follows", stream(100, 160, 64), {{100, 8192}, {8292, 2048}}, {}},
        {"a run goes on with shorter writes", {{100, 64}, {164, 3}, {167, 500}}, {{100, 567}}, {}},
        {"a gap breaks the run", {{100, 64}, {300, 64}}, {{100, 64}, {300, 64}}, {}},
        {"a short write alone is cached", {{100, 3}}, {}, {{100, 3}}},
        {"a stream of short writes, from its first cache block of its own",
         stream(4000, 80, 8),
         {{4032, 640 - 32}},
         {{4000, 32}}},
        {"longer than a run: at once", {{100, 9000}}, {}, {{100, 9000}}},
        {"up to the last block", stream(16384 - 256, 4, 64), {{16384 - 256, 256}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_->flushCache(0, -1);
        device_->behinds.clear();
        device_->writes.clear();
        std::uint64_t total = 0;
        for (const Write& w : c.writes)
            total = std::max(total, w.start + w.count);
        const auto data = pattern(total * 512, 12);
        for (const Write& w : c.writes)
            ASSERT_TRUE(device_->write(w.start, w.count, data.data() + w.start * 512));
        if (!c.direct.empty() && c.direct.front().count > 8192) {
            EXPECT_EQ(device_->writes, c.direct);
        }
        device_->flushCache(0, -1);
        EXPECT_EQ(device_->behinds, c.behinds);
        if (c.behinds.empty()) {
            EXPECT_EQ(device_->writes, c.direct);
        }
        EXPECT_FALSE(device_->getCache()->hasDirtyBlocks());
        for (const Write& w : c.writes)
            EXPECT_TRUE(std::equal(data.begin() + w.start * 512, data.begin() + (w.start + w.count) * 512,
                                   device_->bytes().begin() + w.start * 512))
                << w.start;
    }

    // A read of the run's blocks sends it first and reads what it wrote.
    const auto data = pattern(2 * 2048 * 512, 13);
    device_->behinds.clear();
    ASSERT_TRUE(device_->write(12000, 2048, data.data()));
    ASSERT_TRUE(device_->write(14048, 2048, data.data() + 2048 * 512));
    EXPECT_TRUE(device_->behinds.empty());
    EXPECT_TRUE(device_->getCache()->hasDirtyBlocks());
    std::vector<std::uint8_t> back(2 * 2048 * 512);
    ASSERT_TRUE(device_->read(12000, 2 * 2048, back.data()));
    EXPECT_EQ(device_->behinds, (std::vector<Range>{{12000, 2 * 2048}}));
    EXPECT_EQ(back, data);

    // A block now held: a long write over it goes into the slots.
    constexpr std::uint64_t kLong = 2048;
    ASSERT_TRUE(device_->read(1000, 8, back.data()));
    device_->behinds.clear();
    const auto again = pattern(kLong * 512, 14);
    ASSERT_TRUE(device_->write(100, kLong, again.data()));
    device_->flushCache(0, -1);
    EXPECT_EQ(std::count(device_->behinds.begin(), device_->behinds.end(), Range{100, kLong}), 0);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), device_->bytes().begin() + 100 * 512));
    ASSERT_TRUE(device_->read(100, kLong, back.data()));
    EXPECT_TRUE(std::equal(again.begin(), again.end(), back.begin()));

    device_->badBlocks.insert(9000);
    bool raised = false;
    try {
        device_->write(8000, kLong, data.data());
        device_->flushCache(0, -1);
    } catch (const XDiskError&) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(device_->behinds.back(), (Range{8000, kLong}));
    EXPECT_TRUE(device_->getCache()->hasDirtyBlocks());
    device_->badBlocks.clear();
    device_->flushCache(0, -1);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + kLong * 512, device_->bytes().begin() + 8000 * 512));
}

// Runs apart are written behind several at once, their bytes reaching the
// device when each is waited for: whatever comes after them (a read, a
// write straight to the device, a flush) finds them written, and one that
// fails among them is written again or stays dirty and is raised, the
// others written.
TEST_F(ReadAheadTest, SeveralRunsAreInFlightBehindAndWhatFollowsFindsThemWritten)
{
    const std::vector<Range> runs = {{100, 64}, {300, 64}, {500, 64}, {700, 64}, {900, 64}, {1100, 64}};
    struct Case {
        const char* name;
        std::set<std::uint64_t> bad;
        ReadAheadDevice::Outcome outcome;
        // After the writes: 0 flush, 1 read of the second run, 2 a write
        // straight to the device over them all.
        int then;
        bool raises;
    };
    const Case cases[] = {
        {"a flush", {}, ReadAheadDevice::Outcome::Whole, 0, false},
        {"a read of an early run", {}, ReadAheadDevice::Outcome::Whole, 1, false},
        {"a write longer than a run over them", {}, ReadAheadDevice::Outcome::Whole, 2, false},
        {"each one short: written again", {}, ReadAheadDevice::Outcome::Short, 0, false},
        {"a bad block in the second", {310}, ReadAheadDevice::Outcome::Whole, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_->flushCache(0, -1);
        device_->behinds.clear();
        device_->mostBehindsOpen = 0;
        device_->behindOutcome = c.outcome;
        device_->badBlocks = c.bad;
        const auto data = pattern(16384 * 512, 20);
        const auto over = pattern(9000 * 512, 21);
        bool raised = false;
        try {
            for (const Range& r : runs)
                ASSERT_TRUE(device_->write(r.start, r.count, data.data() + r.start * 512));
            if (c.then == 1) {
                std::vector<std::uint8_t> back(64 * 512);
                ASSERT_TRUE(device_->read(300, 64, back.data()));
                EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 300 * 512));
            } else if (c.then == 2) {
                ASSERT_TRUE(device_->write(0, 9000, over.data()));
            }
            device_->flushCache(0, -1);
        } catch (const XDiskError&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_GE(device_->mostBehindsOpen, 2u);
        EXPECT_LE(device_->mostBehindsOpen, 3u);
        EXPECT_EQ(device_->behindsOpen, 0u);
        if (c.raises) {
            EXPECT_TRUE(device_->getCache()->hasDirtyBlocks());
            device_->badBlocks.clear();
            device_->flushCache(0, -1);
        }
        EXPECT_FALSE(device_->getCache()->hasDirtyBlocks());
        for (const Range& r : runs) {
            const auto& want = c.then == 2 ? over : data;
            EXPECT_TRUE(std::equal(want.begin() + r.start * 512, want.begin() + (r.start + r.count) * 512,
                                   device_->bytes().begin() + r.start * 512))
                << r.start;
        }
    }
    device_->behindOutcome = ReadAheadDevice::Outcome::Whole;
}

// Dirty cache blocks evicted one after another go behind several at once;
// blocks written again and evicted while their first write is in flight
// wait for it: never two writes over the same blocks in flight at once.
TEST_F(ReadAheadTest, EvictedBlocksGoBehindSeveralAtOnceNeverTwiceOverTheSameBlocks)
{
    const auto older = pattern(16384 * 512, 30);
    const auto newer = pattern(16384 * 512, 31);
    std::vector<std::uint8_t> back(8 * 512);
    // Eight blocks at the start of cache blocks apart, so that nothing
    // streams on: a read, or a write that evicts the least recently used.
    const auto readApart = [&](std::uint64_t from, std::uint64_t blocks) {
        for (std::uint64_t i = 0; i < blocks; ++i)
            ASSERT_TRUE(device_->read((from + 2 * i) * 64, 8, back.data()));
    };
    const auto writeApart = [&](const std::vector<std::uint8_t>& data, std::uint64_t from, std::uint64_t blocks,
                                std::uint64_t step) {
        for (std::uint64_t i = 0; i < blocks; ++i)
            ASSERT_TRUE(device_->write((from + step * i) * 64, 8, data.data() + (from + step * i) * 64 * 512));
    };
    device_->flushCache(0, -1);
    device_->mostBehindsOpen = 0;
    device_->overlapped = false;
    // Cache blocks 0 to 3 dirty, the rest of the cache clean; four writes
    // elsewhere evict them, each behind.
    writeApart(older, 0, 4, 1);
    readApart(10, 28);
    writeApart(older, 100, 4, 2);
    // Written again, the last one first, and evicted again in that order,
    // past clean blocks only, while the first writes are in flight.
    for (std::uint64_t index : {3, 2, 1, 0})
        writeApart(newer, index, 1, 1);
    readApart(100, 4);
    writeApart(newer, 150, 28, 2);
    device_->flushCache(0, -1);
    EXPECT_FALSE(device_->overlapped);
    EXPECT_GE(device_->mostBehindsOpen, 2u);
    EXPECT_LE(device_->mostBehindsOpen, 3u);
    EXPECT_EQ(device_->behindsOpen, 0u);
    for (std::uint64_t index : {0, 1, 2, 3, 100, 102, 150, 204})
        EXPECT_TRUE(std::equal((index < 4 || index >= 150 ? newer : older).begin() + index * 64 * 512,
                               (index < 4 || index >= 150 ? newer : older).begin() + (index * 64 + 8) * 512,
                               device_->bytes().begin() + index * 64 * 512))
            << index;
}

namespace {

// A write that hands over its buffer goes behind from that very memory
// where no slot holds its blocks, after what was written before over them;
// over cached blocks it goes through the slots and keeps its buffer.
TEST_F(ReadAheadTest, AWriteHandingItsBufferGoesBehindFromItWithoutACopy)
{
    struct Case {
        const char* name;
        // Before the write of 128 blocks: 0 nothing, 1 a cached read of
        // them, 2 consecutive small writes over them (a run), 3 a bad block
        // in them, 4 a small write into a slot, dirty there.
        int before;
        bool taken;
    };
    const Case cases[] = {
        {"blocks no slot holds", 0, true},
        {"blocks of a run gathered before", 2, true},
        {"a bad block: written again, then raised", 3, true},
        {"blocks read into the slots: kept current there", 1, true},
        {"dirty blocks of a slot: the newer bytes win", 4, true},
    };
    std::uint64_t first = 2048;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blocks of their own; the read, and what it reads ahead, last.
        first += 1024;
        device_->flushCache(0, -1);
        device_->behinds.clear();
        device_->behindBytes.clear();
        device_->overlapped = false;
        const auto older = pattern(128 * 512, 30);
        const auto newer = pattern(128 * 512, 31);
        if (c.before == 1) {
            readThrough(first, first + 128);
        } else if (c.before == 2) {
            for (std::uint64_t b = first; b < first + 128; b += 64)
                ASSERT_TRUE(device_->write(b, 64, older.data() + (b - first) * 512));
        } else if (c.before == 3) {
            device_->badBlocks = {first + 50};
        } else if (c.before == 4) {
            ASSERT_TRUE(device_->write(first + 70, 8, older.data()));
        }
        UnfilledPageBytes bytes(newer.begin(), newer.end());
        const void* memory = bytes.data();
        bool raised = false;
        try {
            ASSERT_TRUE(device_->writeTaking(first, 128, bytes));
            EXPECT_EQ(bytes.data() != memory, c.taken);
            if (c.taken) {
                ASSERT_FALSE(device_->behindBytes.empty());
                EXPECT_EQ(device_->behindBytes.back(), memory);
            }
            device_->flushCache(0, -1);
        } catch (const XDiskError&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.before == 3);
        EXPECT_FALSE(device_->overlapped);
        if (raised) {
            // Nothing lost: dirty in the cache until the device takes it.
            EXPECT_TRUE(device_->getCache()->hasDirtyBlocks());
            device_->badBlocks.clear();
            device_->flushCache(0, -1);
        }
        EXPECT_FALSE(device_->getCache()->hasDirtyBlocks());
        EXPECT_TRUE(std::equal(newer.begin(), newer.end(),
                               device_->bytes().begin() + static_cast<std::ptrdiff_t>(first * 512)));
        std::vector<std::uint8_t> back(128 * 512);
        ASSERT_TRUE(device_->read(first, 128, back.data()));
        EXPECT_EQ(back, newer);
    }
}


// A flush in disk order, each write taking at most the cache blocks that
// "-CFS" gives; the device ends with the same bytes whatever the size.
class FlushGroupTest : public StandardCacheTest {
protected:
    void SetUp() override
    {
        StandardCacheTest::SetUp();
        // All of the cache memory in front of the device: 32 cache blocks.
        ASSERT_TRUE(controller_->setCache(device_.get(), 100, -1));
        // Cache blocks 0 to 5 held, taken last to first: the slots are not in disk order.
        std::vector<std::uint8_t> buffer(64 * 512);
        for (std::uint64_t index = 6; index-- > 0;)
            ASSERT_TRUE(device_->read(index * 64, 64, buffer.data(), false));
        device_->reads.clear();
    }
};

TEST_F(FlushGroupTest, AFlushWritesItsCacheBlocksInDiskOrderInGroupsOfTheSwitchsSize)
{
    struct Case {
        const char* size; // the switch's value; null: not given
        std::vector<Range> dirty;
        std::vector<Range> writes;
    };
    const std::vector<Range> across{{10, 374}};
    const std::vector<Range> apart{{10, 121}, {300, 11}};
    const Case cases[] = {
        // Without it, or 0, one device transfer takes as many as it moves.
        {nullptr, across, {{10, 374}}},
        {"0", across, {{10, 374}}},
        {"1", across, {{10, 54}, {64, 64}, {128, 64}, {192, 64}, {256, 64}, {320, 64}}},
        {"4", across, {{10, 246}, {256, 128}}},
        {"100", across, {{10, 374}}},
        {"-5", apart, {{10, 54}, {64, 64}, {128, 3}, {300, 11}}},
        {"2", apart, {{10, 118}, {128, 3}, {300, 11}}},
    };
    int seed = 10;
    // The device's flush over all its blocks, and the controller's of every cache.
    for (const Case& c : cases) {
        for (const bool controller : {false, true}) {
            SCOPED_TRACE(std::string(controller ? "controller " : "device ") + (c.size != nullptr ? c.size : "none"));
            if (c.size != nullptr) {
                ASSERT_EQ(settings().handleArgument("CFS", c.size),
                          Tovra::Utilities::ConfigurationServer::kArgumentApplied);
            }
            std::vector<std::uint8_t> expected = device_->bytes();
            // Written last to first as well.
            for (auto range = c.dirty.rbegin(); range != c.dirty.rend(); ++range) {
                const auto data = pattern(range->count * 512, ++seed);
                std::copy(data.begin(), data.end(),
                          expected.begin() + static_cast<std::ptrdiff_t>(range->start * 512));
                ASSERT_TRUE(device_->write(range->start, range->count, data.data()));
            }
            device_->writes.clear();
            if (controller)
                controller_->flushAll();
            else
                device_->flushCache(0, -1);
            EXPECT_EQ(device_->writes, c.writes);
            EXPECT_TRUE(device_->bytes() == expected);
            EXPECT_TRUE(device_->reads.empty());
        }
    }
}

} // namespace
