// A partition window over the whole-disk device over a memory disk holding
// an image that sfdisk partitioned and dd filled, with the drive's cache.
#include "CompoundDevice/MemberTestDevice.h"
#include "DiskFixture.h"
#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/MemoryDisk/DiskDriveMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace DiskTest;

constexpr std::uint64_t kSectors = 16384;
// The partition covers disk sectors 2048 to 6143, which leaves room on both sides. A window with a
// wrong offset or length would therefore still hit real sectors, and only the byte comparison
// would expose it.
constexpr std::uint64_t kPartitionStart = 2048;
constexpr std::uint64_t kPartitionSectors = 4096;

class MemoryDiskChainTest : public DiskFixture {};

TEST_F(MemoryDiskChainTest, PartitionWindowReadsAndWritesTheImageByteExactly)
{
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    const std::string fill = folder.file("fill.bin");
    // The pattern fills half of the partition, 2048 sectors, so the other half stays zero in the
    // image and is never stored in memory until the test writes there.
    const std::vector<std::uint8_t> content = blockPattern(kPartitionSectors * 512 / 2, 61);
    // The stream is a temporary that closes at the end of the statement, so the bytes are on file
    // before dd reads them.
    std::ofstream(fill, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // truncate creates an image of zeros, sfdisk writes the partition table, and dd places the
    // fill at the partition start. Without conv=notrunc dd would cut the image off after the fill.
    const std::string script = "truncate -s " + std::to_string(kSectors * 512) + " '" + image +
                               "' && printf 'label: dos\\nstart=" + std::to_string(kPartitionStart) +
                               ", size=" + std::to_string(kPartitionSectors) + ", type=83\\n' | sfdisk -q '" + image +
                               "' >/dev/null && dd if='" + fill + "' of='" + image + "' bs=512 seek=" +
                               std::to_string(kPartitionStart) + " conv=notrunc status=none";
    if (std::system(script.c_str()) != 0) {
        GTEST_SKIP() << "sfdisk or dd could not make the image";
    }
    const std::vector<std::uint8_t> original = fileBytes(image);
    ASSERT_EQ(original.size(), kSectors * 512);

    // Only the image's sectors that hold something are written.
    auto memory = std::make_unique<Disk::DiskDriveMemory>(mgr(), 50, kSectors, 0, kSectors);
    // The reference is taken before the unique_ptr moves into the drive. The object itself does
    // not move, so the reference stays valid as long as the drive lives.
    Disk::DiskDriveMemory& disk = *memory;
    const std::vector<std::uint8_t> zeros(512, 0);
    std::size_t used = 0;
    for (std::uint64_t s = 0; s < kSectors; ++s) {
        // The memory disk would also store written zeros, so empty sectors are skipped here to
        // keep the stored count equal to used.
        if (std::memcmp(original.data() + s * 512, zeros.data(), 512) != 0) {
            ASSERT_EQ(disk.writeDevice(s, 1, original.data() + s * 512), nullptr);
            ++used;
        }
    }
    EXPECT_EQ(disk.getStoredSectorCount(), used);

    auto drive = std::make_shared<Disk::DiskDriveVirtual>(std::move(memory), 50, std::string("[MEMDISK 50]"),
                                                          std::string("MemoryDisk"));
    auto* controller = new Disk::CacheController(mgr(), 2 * 1024 * 1024);
    ASSERT_TRUE(mgr().addObject(controller, false));
    ASSERT_TRUE(controller->setCache(drive.get(), 10, -1));
    auto whole = std::make_shared<Disk::BlockDeviceDisk>(mgr(), drive);

    std::vector<std::uint8_t> mbr(512);
    whole->read(0, 1, mbr.data());
    ASSERT_EQ(mbr[510], 0x55);
    ASSERT_EQ(mbr[511], 0xAA);
    // The top byte is cast to unsigned before the shift, because a value of 0x80 or more shifted
    // by 24 would not fit a signed int.
    auto le32 = [](const std::uint8_t* p) {
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    };
    // The first partition entry of an MBR begins at 0x1BE, with its start sector at offset 8 and
    // its sector count at offset 12, both little-endian.
    const std::uint32_t start = le32(&mbr[0x1BE + 8]);
    const std::uint32_t count = le32(&mbr[0x1BE + 12]);
    ASSERT_EQ(start, kPartitionStart);
    ASSERT_EQ(count, kPartitionSectors);
    Disk::BlockDeviceSingleExtent partition(mgr(), whole, start, count);

    std::vector<std::uint8_t> read(kPartitionSectors * 512);
    partition.read(0, kPartitionSectors, read.data());
    EXPECT_TRUE(std::equal(read.begin(), read.end(), original.begin() + kPartitionStart * 512));

    // Written through the chain, the memory disk holds what dd makes of the image.
    const std::vector<std::uint8_t> change = blockPattern(100 * 512, 62);
    // Partition sectors 1990 to 2089 straddle the end of the filled half at 2048, so 58 of them
    // replace stored data and 42 are new.
    partition.write(1990, 100, change.data());
    // 4095 + 2 passes the window's 4096 sectors. The disk continues behind the partition, so it is
    // the window that has to refuse.
    EXPECT_NE(diskErrorText([&] { partition.write(kPartitionSectors - 1, 2, change.data()); }), "");
    // The comparison below reads the memory disk directly, bypassing the drive and its cache, so
    // writes still held in the cache must be flushed first.
    drive->flushCache(0, -1);
    const std::string changeFile = folder.file("change.bin");
    std::ofstream(changeFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(change.data()), static_cast<std::streamsize>(change.size()));
    ASSERT_EQ(std::system(("dd if='" + changeFile + "' of='" + image + "' bs=512 seek=" +
                           std::to_string(kPartitionStart + 1990) + " conv=notrunc status=none")
                              .c_str()),
              0);
    std::vector<std::uint8_t> held(kSectors * 512);
    ASSERT_EQ(disk.readDevice(0, kSectors, held.data()), nullptr);
    EXPECT_TRUE(held == fileBytes(image));
    // Of the 100 sectors written, those after the filled half were zeros:
    // only they take new memory.
    EXPECT_EQ(disk.getStoredSectorCount(), used + (1990 + 100 - kPartitionSectors / 2));
}

} // namespace
