#include "DiskFixture.h"
#include "DiskTestDoubles.h"

#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceLocker.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/BlockDevice/BlockDeviceUnified.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/BlockRangeCallback.h"

#include <gtest/gtest.h>

using namespace DiskTest;
using namespace Tovra::Disk;

namespace {

DiskDriveRef memoryDrive(std::uint64_t sectors, MemoryTestDisk** disk = nullptr)
{
    auto memory = std::make_unique<MemoryTestDisk>(sectors);
    if (disk != nullptr) {
        *disk = memory.get();
    }
    return std::make_shared<DiskDriveVirtual>(std::move(memory), 51, std::nullopt, std::nullopt);
}

TEST(BlockDeviceLocker, UnlocksOnceWithItsModeOnlyWhenLocked)
{
    auto device = std::make_shared<RecordingDevice>(10);
    {
        BlockDeviceLocker locker(device, 2, false);
        EXPECT_TRUE(locker.locked);
        EXPECT_FALSE(locker.forceNeeded);
        EXPECT_TRUE(device->unlockModes.empty());
    }
    EXPECT_EQ(device->unlockModes, (std::vector<std::int32_t>{2}));

    device->grantLock = false;
    {
        BlockDeviceLocker locker(device, 1, false);
        EXPECT_FALSE(locker.locked);
        EXPECT_TRUE(locker.forceNeeded);
    }
    EXPECT_EQ(device->unlockModes.size(), 1u);
    EXPECT_EQ(device->lockModes, (std::vector<std::int32_t>{2, 1}));
}

TEST(BlockDeviceDisk, AnswersQueriesFromItsDrive)
{
    MemoryTestDisk* disk = nullptr;
    DiskDriveRef drive = memoryDrive(16065 * 3, &disk);
    BlockDeviceDisk device(manager(), drive);
    EXPECT_EQ(device.getBlockCount(), 16065u * 3);
    EXPECT_EQ(device.getBytesPerBlock(), 512u);
    EXPECT_EQ(device.getDiskDrive(), drive.get());
    EXPECT_EQ(device.getPreferredBlockCount(), 128u);
    EXPECT_TRUE(device.lock(2, false));
    EXPECT_TRUE(device.unlock(2));
    EXPECT_FALSE(device.supportsNativeDiskLayout());
    EXPECT_EQ(device.getAbsoluteLba(77), 77u);

    std::uint64_t cylinder = 0;
    std::uint64_t head = 0;
    std::uint64_t sector = 0;
    device.getChsGeometry(cylinder, head, sector);
    EXPECT_EQ(cylinder, 3u);
    EXPECT_EQ(head, 255u);
    EXPECT_EQ(sector, 63u);
    for (std::uint64_t block : {0ull, 62ull, 63ull, 16064ull, 16065ull, 40000ull}) {
        device.translateLbaToChs(block, cylinder, head, sector);
        EXPECT_GE(sector, 1u);
        EXPECT_EQ(device.translateChsToLba(cylinder, head, sector), block);
    }
    device.translateLbaToChs(16065 + 63 + 5, cylinder, head, sector);
    EXPECT_EQ(cylinder, 1u);
    EXPECT_EQ(head, 1u);
    EXPECT_EQ(sector, 6u);

    struct Reached : BlockRangeCallback {
        void blocksReached(BlockDevice& at, std::uint64_t start, std::uint64_t count) override
        {
            device = &at;
            range = {start, count};
        }
        BlockDevice* device = nullptr;
        std::pair<std::uint64_t, std::uint64_t> range;
    } reached;
    auto shared = std::make_shared<BlockDeviceDisk>(manager(), drive);
    BlockDeviceSingleExtent window(manager(), shared, 2048, 100);
    window.callbackOnBlocks(10, 5, reached);
    EXPECT_EQ(reached.device, shared.get());
    EXPECT_EQ(reached.range, (std::pair<std::uint64_t, std::uint64_t>{2058, 5}));

    // An asynchronous write through the sender comes back complete.
    std::vector<std::uint8_t> data = pattern(512, 1);
    auto io = device.asyncWriteDevice(100, 1, data.data(), false);
    ASSERT_NE(io, nullptr);
    EXPECT_TRUE(io->isComplete());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), disk->bytes().begin() + 100 * 512));
    // Without a trim of its own the drive ignores the trim.
    EXPECT_NO_THROW(device.trim(0, 10));
}

TEST(BlockDeviceSingleExtent, MovesItsWindow)
{
    auto parent = std::make_shared<RecordingDevice>(10000);
    BlockDeviceSingleExtent window(manager(), parent, 100, 50);
    EXPECT_EQ(window.getBlockCount(), 50u);
    ASSERT_NE(window.getExtent(0), nullptr);
    EXPECT_EQ(window.getExtent(1), nullptr);
    window.setExtentStart(0, 120);
    EXPECT_EQ(window.getBlockCount(), 30u);
    window.setExtentEnd(0, 220);
    EXPECT_EQ(window.getBlockCount(), 100u);
    std::vector<std::uint8_t> buffer(512);
    ASSERT_TRUE(window.read(99, 1, buffer.data()));
    EXPECT_EQ(parent->starts.back(), 219u);
    EXPECT_THROW(window.read(100, 1, buffer.data()), XDiskError);
}

// A drive in memory that reads ahead: the bytes move when waited for.
class ReadAheadDrive : public DiskDriveVirtual {
public:
    explicit ReadAheadDrive(std::uint64_t sectors, MemoryTestDisk** disk)
        : DiskDriveVirtual(made(sectors, disk), 52, std::nullopt, std::nullopt)
    {
    }
    std::shared_ptr<Tovra::Utilities::AsyncIo> readAheadDevice(std::uint64_t start, std::uint64_t count,
                                                               void* buffer) override
    {
        aheads.push_back({start, count});
        return std::make_shared<Later>(*this, start, count, buffer);
    }
    std::shared_ptr<Tovra::Utilities::AsyncIo> writeBehindDevice(std::uint64_t start, std::uint64_t count,
                                                                 const void* data) override
    {
        if (!behind)
            return {};
        behindBytes.push_back(data);
        return std::make_shared<Later>(*this, start, count, const_cast<void*>(data), true);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> aheads;
    // Whether it writes behind, and the bytes each write behind started from.
    bool behind = false;
    std::vector<const void*> behindBytes;

private:
    static std::unique_ptr<MemoryTestDisk> made(std::uint64_t sectors, MemoryTestDisk** disk)
    {
        auto memory = std::make_unique<MemoryTestDisk>(sectors);
        *disk = memory.get();
        return memory;
    }
    class Later : public Tovra::Utilities::AsyncIo {
    public:
        Later(ReadAheadDrive& drive, std::uint64_t start, std::uint64_t count, void* buffer, bool write = false)
            : drive_(drive), start_(start), count_(count), buffer_(buffer), write_(write)
        {
        }
        bool isComplete() override { return done_; }
        void wait(std::uint32_t) override { waitForResult(nullptr); }
        std::shared_ptr<Tovra::Core::GenericError> waitForResult(std::uint64_t* count) override
        {
            if (!done_ && write_)
                drive_.writeDevice(start_, count_, buffer_, true, false, false);
            else if (!done_)
                drive_.readDevice(start_, count_, buffer_, true);
            done_ = true;
            return getResult(count);
        }
        std::shared_ptr<Tovra::Core::GenericError> getResult(std::uint64_t* count) override
        {
            if (count != nullptr)
                *count = done_ ? count_ * 512 : 0;
            return {};
        }
        void abort() override {}

    private:
        ReadAheadDrive& drive_;
        std::uint64_t start_, count_;
        void* buffer_;
        bool write_;
        bool done_ = false;
    };
};

class PartitionReadAheadTest : public DiskFixture {};

TEST_F(PartitionReadAheadTest, APartitionReadsAheadOnItsDriveInsideItsWindowAfterTheCachedWrites)
{
    MemoryTestDisk* disk = nullptr;
    auto drive = std::make_shared<ReadAheadDrive>(4096, &disk);
    disk->bytes() = pattern(4096 * 512, 2);
    auto* controller = new CacheController(mgr(), 4 * 1024 * 1024);
    ASSERT_TRUE(mgr().addObject(controller, false));
    ASSERT_TRUE(controller->setCache(drive.get(), 10, -1));
    auto whole = std::make_shared<BlockDeviceDisk>(mgr(), drive);
    BlockDeviceSingleExtent partition(mgr(), whole, 1000, 2000);

    // Written into the drive's cache only, through the drive and through
    // the partition: the read-ahead of the partition sees them.
    const auto written = pattern(8 * 512, 9);
    ASSERT_TRUE(drive->write(1010, 4, written.data()));
    ASSERT_TRUE(partition.write(14, 4, written.data() + 4 * 512));
    std::vector<std::uint8_t> buffer(64 * 512);
    auto io = partition.readAheadDevice(0, 64, buffer.data());
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(drive->aheads, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1000, 64}}));
    std::uint64_t moved = 0;
    EXPECT_EQ(io->waitForResult(&moved), nullptr);
    EXPECT_EQ(moved, 64u * 512);
    EXPECT_TRUE(std::equal(buffer.begin() + 10 * 512, buffer.begin() + 18 * 512, written.begin()));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10 * 512, disk->bytes().begin() + 1000 * 512));

    // Ranges not wholly inside the window ask the drive for nothing.
    const std::pair<std::uint64_t, std::uint64_t> outside[] = {
        {1990, 20}, {2000, 1}, {0, 0}, {UINT64_MAX - 1, 4}, {5, UINT64_MAX}};
    for (const auto& [start, count] : outside) {
        SCOPED_TRACE(start);
        EXPECT_EQ(partition.readAheadDevice(start, count, buffer.data()), nullptr);
    }
    // The last blocks of the window are in it.
    EXPECT_NE(partition.readAheadDevice(1936, 64, buffer.data()), nullptr);
    EXPECT_EQ(drive->aheads.size(), 2u);
    EXPECT_EQ(drive->aheads.back(), (std::pair<std::uint64_t, std::uint64_t>{2936, 64}));

    // A drive that reads only while the caller waits has none to pass on.
    BlockDeviceSingleExtent plain(mgr(), std::make_shared<BlockDeviceDisk>(mgr(), memoryDrive(4096)), 100, 200);
    EXPECT_EQ(plain.readAheadDevice(0, 64, buffer.data()), nullptr);
    controller->removeCache(drive.get());
}

// A partition's write that hands over its buffer reaches the drive's cache,
// which writes it behind from that memory where the drive writes behind and
// through its slots, the buffer kept, where it does not.
TEST_F(PartitionReadAheadTest, AWriteHandingItsBufferThroughAPartitionIsTakenByTheDrivesCache)
{
    auto* controller = new CacheController(mgr(), 4 * 1024 * 1024);
    ASSERT_TRUE(mgr().addObject(controller, false));
    for (const bool behind : {true, false}) {
        SCOPED_TRACE(behind ? "a drive writing behind" : "a drive writing only while the caller waits");
        MemoryTestDisk* disk = nullptr;
        auto drive = std::make_shared<ReadAheadDrive>(4096, &disk);
        drive->behind = behind;
        ASSERT_TRUE(controller->setCache(drive.get(), 10, -1));
        auto whole = std::make_shared<BlockDeviceDisk>(mgr(), drive);
        BlockDeviceSingleExtent partition(mgr(), whole, 1000, 2000);
        const auto written = pattern(128 * 512, 12);
        UnfilledPageBytes bytes(written.begin(), written.end());
        const void* memory = bytes.data();
        ASSERT_TRUE(partition.writeTaking(64, 128, bytes));
        EXPECT_EQ(bytes.data() != memory, behind);
        EXPECT_EQ(drive->behindBytes, behind ? std::vector<const void*>{memory} : std::vector<const void*>{});
        partition.flushCache(0, -1);
        drive->flushCache(0, -1);
        EXPECT_TRUE(std::equal(written.begin(), written.end(), disk->bytes().begin() + 1064 * 512));
        EXPECT_THROW(partition.writeTaking(1990, 20, bytes), XDiskError);
        controller->removeCache(drive.get());
    }
}

TEST(BlockDeviceDiskManager, KeepsOneDevicePerDriveInOrder)
{
    BlockDeviceDiskManager devices(manager());
    EXPECT_STREQ(devices.getName(), "BlockDeviceDiskManager");
    DiskDriveRef first = memoryDrive(100);
    DiskDriveRef second = memoryDrive(200);
    EXPECT_EQ(devices.getBlockDeviceDisk(nullptr), nullptr);
    BlockDeviceDiskRef one = devices.getBlockDeviceDisk(first);
    BlockDeviceDiskRef two = devices.getBlockDeviceDisk(second);
    EXPECT_EQ(devices.getBlockDeviceDisk(first), one);
    EXPECT_EQ(one->getDrive(), first);
    EXPECT_EQ(two->getBlockCount(), 200u);
    devices.release(first.get());
    devices.release(first.get());
    EXPECT_EQ(devices.getBlockDeviceDisk(second), two);
    EXPECT_NE(devices.getBlockDeviceDisk(first), one);

    BlockDeviceManager list({one, two});
    EXPECT_EQ(list.getBlockDeviceCount(), 2u);
    EXPECT_EQ(list.getBlockDevice(1), two);
    EXPECT_EQ(list.getBlockDevice(2), nullptr);
}

class BlockDeviceUnifiedTest : public DiskFixture {};

TEST_F(BlockDeviceUnifiedTest, ServesTheDirectDeviceUnlessTheOsIsFavoured)
{
    auto os = std::make_shared<RecordingDevice>(100);
    auto direct = std::make_shared<RecordingDevice>(200);
    std::vector<std::uint8_t> buffer(512);
    {
        BlockDeviceUnified unified(mgr(), os, direct);
        EXPECT_EQ(unified.getBlockCount(), 200u);
        ASSERT_TRUE(unified.read(150, 1, buffer.data()));
        EXPECT_EQ(direct->starts, (std::vector<std::uint64_t>{150}));
        EXPECT_EQ(unified.getOsDevice(), os);
    }
    settings().setBool("BlockDeviceUnified::favourOs", true);
    BlockDeviceUnified unified(mgr(), os, direct);
    EXPECT_EQ(unified.getBlockCount(), 100u);
    ASSERT_TRUE(unified.read(50, 1, buffer.data()));
    EXPECT_EQ(os->starts, (std::vector<std::uint64_t>{50}));
}

} // namespace
