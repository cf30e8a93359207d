#include "DiskFixture.h"
#include "DiskTestDoubles.h"
#include "VolumeMove/ListDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Cache/StandardCache.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Disk/VolumeMove/BlockDeviceVolumeMove.h"

#include <gtest/gtest.h>

namespace {

using namespace DiskTest;
using Disk::BlockDeviceVolumeMove;

// Passes every request on and records the kinds that reach it.
class ForwardingDevice : public Disk::BlockDevice, public Disk::IoRequestHandler {
public:
    explicit ForwardingDevice(Disk::BlockDeviceRef target) : BlockDevice(manager()), target_(std::move(target)) {}
    ~ForwardingDevice() override { releaseCache(); }

    std::uint64_t getBytesPerBlock() const override { return target_->getBytesPerBlock(); }
    std::uint64_t getBlockCount() const override { return target_->getBlockCount(); }
    void handleIoRequest(Disk::IoRequest& request) override
    {
        request.accept(*this);
        target_->handleIoRequest(request);
    }
    bool handleBlock(Disk::IoRequestBlock&) override { return note("block"); }
    bool handleLock(Disk::IoRequestLock&) override { return note("lock"); }
    bool handleUnlock(Disk::IoRequestUnlock&) override { return note("unlock"); }
    bool handleVerify(Disk::IoRequestVerify&) override { return note("verify"); }
    bool handleRead(Disk::IoRequestRead&) override { return note("read"); }
    bool handleWrite(Disk::IoRequestWrite&) override { return note("write"); }
    bool handleFlushCache(Disk::IoRequestFlushCache&) override { return note("flush"); }
    bool handleTrim(Disk::IoRequestTrim&) override { return note("trim"); }

    std::vector<std::string> kinds;

private:
    bool note(const char* kind)
    {
        kinds.push_back(kind);
        return true;
    }

    Disk::BlockDeviceRef target_;
};

class VolumeMoveTest : public DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        caches_ = new Disk::CacheController(mgr(), 8u << 20);
        ASSERT_TRUE(mgr().addObject(caches_, false));
        auto* disks = new ListDiskManager();
        ASSERT_TRUE(mgr().addObject(disks, false));
        ASSERT_TRUE(mgr().addObject(new Disk::BlockDeviceDiskManager(mgr()), false));
        auto memory = std::make_unique<MemoryTestDisk>(2000);
        disk_ = memory.get();
        drive_ = std::make_shared<Disk::DiskDriveVirtual>(std::move(memory), 4, std::nullopt, std::nullopt);
        disks->addDrive(drive_);
        whole_ = mgr().get<Disk::BlockDeviceDiskManager>()->getBlockDeviceDisk(drive_);
        // The volume: 1000 blocks from block 200.
        volume_ = std::make_shared<Disk::BlockDeviceSingleExtent>(mgr(), whole_, 200, 1000);
        source_ = std::make_shared<ForwardingDevice>(volume_);
    }

    // The first disk sector that a read of one block at the volume's block reaches.
    std::uint64_t sectorRead(BlockDeviceVolumeMove& move, std::uint64_t block, std::uint64_t count = 1)
    {
        disk_->reads.clear();
        std::vector<std::uint8_t> buffer(count * 512);
        move.readDevice(block, count, buffer.data(), false);
        EXPECT_EQ(disk_->reads.size(), 1u);
        return disk_->reads.empty() ? 0 : disk_->reads.front().start;
    }

    void write(BlockDeviceVolumeMove& move, std::uint64_t block, std::uint64_t count)
    {
        std::vector<std::uint8_t> data(count * 512, 0x5A);
        move.writeDevice(block, count, data.data(), false, false, false);
    }

    Disk::CacheController* caches_ = nullptr;
    MemoryTestDisk* disk_ = nullptr;
    Disk::DiskDriveRef drive_;
    Disk::BlockDeviceRef whole_;
    Disk::BlockDeviceRef volume_;
    std::shared_ptr<ForwardingDevice> source_;
};

TEST_F(VolumeMoveTest, MovingDownReadsBelowTheMarkFromTheNewPlace)
{
    BlockDeviceVolumeMove move(mgr(), source_, 200, 100);
    EXPECT_EQ(move.getBlockCount(), 1000u);
    EXPECT_EQ(sectorRead(move, 0), 200u);
    EXPECT_EQ(sectorRead(move, 999), 1199u);

    write(move, 0, 64);
    write(move, 64, 64);
    EXPECT_EQ(disk_->writes.back().start, 164u);
    EXPECT_EQ(move.getBoundary(), 128);
    EXPECT_EQ(sectorRead(move, 127), 227u);
    EXPECT_EQ(sectorRead(move, 128), 328u);
    // A read across the mark is served whole by the new place.
    EXPECT_EQ(sectorRead(move, 100, 50), 200u);
}

TEST_F(VolumeMoveTest, MovingUpReadsAboveTheMarkFromTheNewPlace)
{
    BlockDeviceVolumeMove move(mgr(), source_, 200, 300);
    EXPECT_EQ(sectorRead(move, 950), 1150u);
    write(move, 900, 100);
    EXPECT_EQ(disk_->writes.back().start, 1200u);
    EXPECT_EQ(sectorRead(move, 950), 1250u);
    EXPECT_EQ(sectorRead(move, 900), 1100u);
}

TEST_F(VolumeMoveTest, ACopyThroughTheDeviceMovesTheVolume)
{
    auto& bytes = disk_->bytes();
    const std::vector<std::uint8_t> content = pattern(1000 * 512, 7);
    std::copy(content.begin(), content.end(), bytes.begin() + 200 * 512);
    {
        // Down by 150, in ascending order, 64 blocks at a time, for a node
        // that uses the device meanwhile.
        auto node = std::make_shared<Disk::PartitionNodeGeneric>(
            source_, Disk::PartitionNodeRole::Unknown, Disk::PartitionNodeFormat::Unknown, false, false, false, "");
        auto move = std::make_shared<BlockDeviceVolumeMove>(mgr(), source_, 200, 50);
        node->setBlockDevice(move);
        std::vector<std::uint8_t> buffer(64 * 512);
        for (std::uint64_t block = 0; block < 1000; block += 64) {
            const std::uint64_t count = std::min<std::uint64_t>(64, 1000 - block);
            node->getBlockDevice()->read(block, count, buffer.data());
            node->getBlockDevice()->write(block, count, buffer.data());
        }
        node->setBlockDevice(move->finishMove());
        EXPECT_EQ(node->getBlockDevice(), source_);
    }
    EXPECT_TRUE(std::equal(content.begin(), content.end(), bytes.begin() + 50 * 512));

    // Up by 300 from there, in descending order.
    auto moved = std::make_shared<Disk::BlockDeviceSingleExtent>(mgr(), whole_, 50, 1000);
    {
        BlockDeviceVolumeMove move(mgr(), moved, 50, 350);
        std::vector<std::uint8_t> buffer(64 * 512);
        for (std::int64_t end = 1000; end > 0; end -= 64) {
            const std::uint64_t count = static_cast<std::uint64_t>(std::min<std::int64_t>(64, end));
            const std::uint64_t block = static_cast<std::uint64_t>(end) - count;
            move.read(block, count, buffer.data());
            move.write(block, count, buffer.data());
        }
    }
    EXPECT_TRUE(std::equal(content.begin(), content.end(), bytes.begin() + 350 * 512));
}

TEST_F(VolumeMoveTest, EverythingButTransfersReachesTheVolumesOwnDevice)
{
    BlockDeviceVolumeMove move(mgr(), source_, 200, 100);
    source_->kinds.clear();
    EXPECT_TRUE(move.lock(0, false));
    EXPECT_TRUE(move.unlock(0));
    move.verifyDevice(3, 2, false);
    move.trim(1, 1);
    EXPECT_EQ(move.getAbsoluteLba(5), 205u);
    EXPECT_EQ(move.getDiskDrive(), drive_.get());
    const auto extents = move.getExtents();
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_EQ(extents[0].start, 200u);
    EXPECT_EQ(source_->kinds,
              (std::vector<std::string>{"lock", "unlock", "verify", "trim", "block", "block"}));

    // A flush is answered without effect; reads and writes never reach it.
    disk_->reads.clear();
    disk_->writes.clear();
    source_->kinds.clear();
    move.flushCache(0, -1);
    write(move, 0, 1);
    sectorRead(move, 0);
    EXPECT_TRUE(source_->kinds.empty());
}

TEST_F(VolumeMoveTest, CachesOfBothPlacesComeAndGoWithTheDevice)
{
    const std::uint64_t free = caches_->getAvailableMemory();
    caches_->setCache(source_.get(), 10, -1);
    ASSERT_NE(source_->getCache(), nullptr);
    {
        BlockDeviceVolumeMove move(mgr(), source_, 200, 100);
        EXPECT_EQ(source_->getCache(), nullptr);
        EXPECT_NE(move.getOldWindow()->getCache(), nullptr);
        EXPECT_NE(move.getNewWindow()->getCache(), nullptr);
        EXPECT_LT(caches_->getAvailableMemory(), free);
    }
    EXPECT_EQ(caches_->getAvailableMemory(), free);
}

TEST_F(VolumeMoveTest, AVolumeOffTheDiskManagersDrivesOrANewPlaceOffTheDiskIsRefused)
{
    EXPECT_THROW(BlockDeviceVolumeMove(mgr(), source_, 200, -1), Disk::XDiskError);
    EXPECT_THROW(BlockDeviceVolumeMove(mgr(), source_, 200, 1001), Disk::XDiskError);
    EXPECT_NO_THROW(BlockDeviceVolumeMove(mgr(), source_, 200, 1000));

    auto stray = std::make_shared<Disk::DiskDriveVirtual>(std::make_unique<MemoryTestDisk>(100), 9, std::nullopt,
                                                          std::nullopt);
    auto strayDisk = std::make_shared<Disk::BlockDeviceDisk>(mgr(), stray);
    auto strayVolume = std::make_shared<Disk::BlockDeviceSingleExtent>(mgr(), strayDisk, 10, 50);
    EXPECT_THROW(BlockDeviceVolumeMove(mgr(), strayVolume, 10, 0), Disk::XDiskError);
}

} // namespace
