// A partition window over the whole-disk device over a virtual drive on an
// image file that sfdisk partitioned and dd filled, with block caches.
#include "Core/ByteOrder.h"
#include "DiskFixture.h"
#include "DiskTestDoubles.h"

#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/Errors/XDiskError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace DiskTest;
using namespace Tovra::Disk;

namespace {

constexpr std::uint64_t kDiskSectors = 16384;
constexpr std::uint64_t kPartitionStart = 2048;
constexpr std::uint64_t kPartitionSectors = 8192;

class DeviceChainTest : public DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        image_ = folder_.file("disk.img");
        const std::string fill = folder_.file("fill.bin");
        {
            const auto bytes = pattern(kPartitionSectors * 512, 7);
            std::ofstream(fill, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
        }
        const std::string script = "dd if=/dev/zero of='" + image_ + "' bs=512 count=" +
                                   std::to_string(kDiskSectors) + " status=none && printf 'label: dos\\nstart=" +
                                   std::to_string(kPartitionStart) + ", size=" + std::to_string(kPartitionSectors) +
                                   ", type=83\\n' | sfdisk -q '" + image_ + "' >/dev/null && dd if='" + fill +
                                   "' of='" + image_ + "' bs=512 seek=" + std::to_string(kPartitionStart) +
                                   " conv=notrunc status=none";
        if (std::system(script.c_str()) != 0) {
            GTEST_SKIP() << "sfdisk or dd could not make the image";
        }
        original_ = fileBytes(image_);
        ASSERT_EQ(original_.size(), kDiskSectors * 512);

        auto disk = std::make_unique<FileTestDisk>(image_, kDiskSectors);
        testDisk_ = disk.get();
        drive_ = std::make_shared<DiskDriveVirtual>(std::move(disk), 50, std::nullopt, std::nullopt);
        whole_ = std::make_shared<BlockDeviceDisk>(mgr(), drive_);
        controller_ = new CacheController(mgr(), 4 * 1024 * 1024);
        ASSERT_TRUE(mgr().addObject(controller_, false));
        ASSERT_TRUE(controller_->setCache(drive_.get(), 10, -1));
    }

    void TearDown() override
    {
        partition_.reset();
        whole_.reset();
        drive_.reset();
        DiskFixture::TearDown();
    }

    // The window the MBR that sfdisk wrote describes.
    void openPartition()
    {
        std::vector<std::uint8_t> mbr(512);
        ASSERT_TRUE(whole_->read(0, 1, mbr.data()));
        ASSERT_EQ(mbr[510], 0x55);
        ASSERT_EQ(mbr[511], 0xAA);
        const std::uint8_t* entry = &mbr[0x1BE];
        EXPECT_EQ(entry[4], 0x83);
        partition_ = std::make_shared<BlockDeviceSingleExtent>(
            mgr(), whole_, Tovra::Core::loadLittleEndian32(entry + 8), Tovra::Core::loadLittleEndian32(entry + 12));
        ASSERT_EQ(partition_->getBlockCount(), kPartitionSectors);
        ASSERT_TRUE(controller_->setCache(partition_.get(), 20, -1));
    }

    TempFolder folder_;
    std::string image_;
    std::vector<std::uint8_t> original_;
    FileTestDisk* testDisk_ = nullptr;
    std::shared_ptr<DiskDriveVirtual> drive_;
    std::shared_ptr<BlockDeviceDisk> whole_;
    std::shared_ptr<BlockDeviceSingleExtent> partition_;
    CacheController* controller_ = nullptr;
};

TEST_F(DeviceChainTest, PartitionReadsTheBytesDdWrote)
{
    openPartition();
    std::vector<std::uint8_t> read(kPartitionSectors * 512);
    // Unequal pieces, some across cache blocks, twice over so the caches serve.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint64_t block = 0; block < kPartitionSectors;) {
            const std::uint64_t count = std::min<std::uint64_t>(1 + block % 97, kPartitionSectors - block);
            ASSERT_TRUE(partition_->read(block, count, read.data() + block * 512));
            block += count;
        }
        EXPECT_TRUE(std::equal(read.begin(), read.end(), original_.begin() + kPartitionStart * 512)) << pass;
    }
    EXPECT_EQ(partition_->getAbsoluteLba(5), kPartitionStart + 5);
    const auto extents = partition_->getExtents();
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_EQ(extents[0].drive, drive_.get());
    EXPECT_EQ(extents[0].start, kPartitionStart);
    EXPECT_EQ(extents[0].count, kPartitionSectors);
    EXPECT_EQ(partition_->getDiskDrive(), drive_.get());
}

TEST_F(DeviceChainTest, WritesReachTheImageOnlyInsideThePartition)
{
    openPartition();
    const auto data = pattern(300 * 512, 99);
    ASSERT_TRUE(partition_->write(1000, 300, data.data()));
    ASSERT_TRUE(partition_->write(kPartitionSectors - 1, 1, data.data()));
    // Written back by the unlock (both caches), not before.
    EXPECT_EQ(fileBytes(image_), original_);
    EXPECT_TRUE(partition_->unlock(1));
    drive_->flushCache(0, -1);

    std::vector<std::uint8_t> expected = original_;
    std::copy(data.begin(), data.end(), expected.begin() + (kPartitionStart + 1000) * 512);
    std::copy(data.begin(), data.begin() + 512, expected.begin() + (kPartitionStart + kPartitionSectors - 1) * 512);
    EXPECT_EQ(fileBytes(image_), expected);

    // Read back through the chain, past the caches.
    std::vector<std::uint8_t> back(300 * 512);
    ASSERT_TRUE(partition_->read(1000, 300, back.data(), true));
    EXPECT_EQ(back, data);
}

TEST_F(DeviceChainTest, RequestsPastTheEndAreDiskErrorsAndWriteNothing)
{
    openPartition();
    const auto data = pattern(8 * 512, 3);
    std::vector<std::uint8_t> buffer(8 * 512);
    struct Case {
        BlockDevice* device;
        std::uint64_t start;
        std::uint64_t count;
    };
    for (const Case& c : {Case{partition_.get(), kPartitionSectors - 4, 8}, Case{partition_.get(), kPartitionSectors, 1},
                          Case{partition_.get(), ~0ull - 1, 4}, Case{whole_.get(), kDiskSectors - 1, 2}}) {
        EXPECT_THROW(c.device->write(c.start, c.count, data.data()), XDiskError) << c.start;
        EXPECT_THROW(c.device->read(c.start, c.count, buffer.data()), XDiskError) << c.start;
    }
    // A request sent straight to the window is checked there too.
    IoRequestWrite straight(kPartitionSectors - 1, 2, data.data(), false, false, false);
    EXPECT_THROW(partition_->handleIoRequest(straight), XDiskError);
    partition_->unlock(0);
    drive_->flushCache(0, -1);
    EXPECT_EQ(fileBytes(image_), original_);
    EXPECT_TRUE(testDisk_->writes.empty());
}

TEST_F(DeviceChainTest, AFailingSectorIsADiskErrorWhereverTheReadStarts)
{
    openPartition();
    testDisk_->badSectors.insert(kPartitionStart + 500);
    std::vector<std::uint8_t> buffer(200 * 512);
    EXPECT_THROW(partition_->read(400, 200, buffer.data()), XDiskError);
    // The sectors before the bad one came through the retry one by one.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 100 * 512,
                           original_.begin() + (kPartitionStart + 400) * 512));
    // Elsewhere the partition still reads.
    EXPECT_TRUE(partition_->read(600, 10, buffer.data()));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10 * 512, original_.begin() + (kPartitionStart + 600) * 512));
}

} // namespace
