#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/Xfs/DcXfs.h"

#include "DiskTestDoubles.h"
#include "ErrorCodeOf.h"
#include "images/SpanFiles/HostVolumeFixture.h"
#include "XfsSyntheticVolume.h"
#include "XfsTestSupport.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"
#include "tovra/src/core/drivers/Xfs/XfsMessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

namespace Tovra::Testing {
namespace {

using DiskTest::CountingDevice;
using Xfs::DcXfs;

struct Side {
    std::shared_ptr<CountingDevice> device;
    ClonePoint point;
};

class DcXfsTest : public HostVolumeFixture {
protected:
    void TearDown() override
    {
        engineRunFlags() = EngineRunFlags{};
        PwdSetPassword(nullptr, 0);
        HostVolumeFixture::TearDown();
    }

    // A disk point whose partition 0 holds the bytes.
    static void disk(Side& side, const Bytes& bytes, TransferOption option, std::uint8_t systemId = 0x83,
                     std::uint32_t sector = 512)
    {
        side.device = std::make_shared<CountingDevice>(bytes.size() / sector, sector);
        side.device->bytes() = bytes;
        ImageDriveRecord& record = side.point.getDriveRecord();
        record.reset();
        record.drive = 0x80;
        record.bytesPerSector = sector;
        record.totalSectors = 2048 + static_cast<std::int64_t>(bytes.size() / sector);
        ImagePartitionRecord entry;
        entry.systemId = systemId;
        entry.firstSector = 2048;
        entry.sectorCount = static_cast<std::int64_t>(bytes.size() / sector);
        entry.partitionLink = std::make_shared<DiskTest::DevicePartitionNode>(side.device);
        record.partitions.push_back(std::move(entry));
        side.point.setTransferOption(option);
        side.point.setCurrentVolume(0);
    }

    // Captures partition 0 of the source into IMAGE.TOV through the driver,
    // as the engine does once the partition check has marked it.
    void capture(Side& source)
    {
        LfoDeviceCommand device;
        TovImage_11 image("host:IMAGE.TOV", device);
        image.setImageTimeStamp(4242);
        image.setTransferOption(OPTION_PART_TO_FILE);
        ImagePartitionRecord& entry = source.point.getDriveRecord().partitions[0];
        DcXfs probe(&source.point, &image, nullptr);
        ASSERT_TRUE(probe.canClone(source.point.getDriveRecord(), entry, 0));
        image.getDriveRecord() = source.point.getDriveRecord();
        ASSERT_TRUE(image.DumpOpen(kOpenCreate));
        image.WriteDumpHeader(kHeaderImage);
        image.WriteDumpDriveData();
        source.point.setSink(&image);
        try {
            DcXfs(&source.point, &image, nullptr).cloneSmart();
        } catch (const GError& error) {
            FAIL() << error.getText();
        }
        image.getDriveRecord().partitions[0] = entry;
        image.finishImage(Bytes{});
        image.DumpClose();
    }

    // Partition 0 of IMAGE.TOV onto the destination (or through an image check).
    void restore(Side* destination, TransferOption option = OPTION_FILE_TO_PART)
    {
        resetImageHeaderState();
        LfoDeviceCommand device;
        TovImage_11 image("host:IMAGE.TOV", device);
        image.setTransferOption(option);
        ASSERT_TRUE(image.DumpOpen(kOpenRead));
        image.setCurrentVolume(0);
        const auto start = image.getDriveRecord().partitions.at(0).startPosition;
        image.image().setTovPos(static_cast<std::uint64_t>(start));
        ClonePoint* to = destination != nullptr ? &destination->point : &image;
        if (destination != nullptr) {
            destination->point.setTransferOption(option);
            image.setSink(to);
        } else {
            image.set(Utilities::Keys::kNoWrite, true);
        }
        DcXfs(&image, to, nullptr).cloneSmart();
        progress_ = image.getProgressDone();
    }

    std::uint64_t progress_ = 0;
};

TEST_F(DcXfsTest, CaptureRestoreAndCheckThroughTheImage)
{
    if (!haveXfsTools())
        GTEST_SKIP() << "mkfs.xfs, xfs_db or xfs_repair not installed";
    XfsScratch scratch;
    const auto made = makeXfs(scratch, "fs.img", 64u << 20, "-d agcount=4");
    const Bytes bytes = readBytes(made);
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        SCOPED_TRACE(password ? "with a password" : "without a password");
        PwdSetPassword(password, password ? 1 : 0);
        Side source;
        disk(source, bytes, OPTION_PART_TO_FILE);
        capture(source);
        const ImagePartitionRecord& entry = source.point.getDriveRecord().partitions[0];
        EXPECT_EQ(entry.gflags & CF_XFS, CF_XFS);
        EXPECT_GT(entry.endPosition, entry.startPosition);
        EXPECT_TRUE(source.device->writes.empty());
        const std::uint64_t used = (superBlockField(made, "dblocks") - superBlockField(made, "fdblocks")) * 4096 / 512;
        EXPECT_GE(source.point.getProgressDone(), used);
        // The image holds the used blocks, not the partition.
        EXPECT_LT(fileBytes("IMAGE.TOV").size(), bytes.size() / 2);
        if (password != nullptr) {
            const Bytes image = fileBytes("IMAGE.TOV");
            // The log's first block holds a known cycle pattern in the clear.
            EXPECT_EQ(std::search(image.begin(), image.end(), bytes.begin() + 4096, bytes.begin() + 4096 + 64),
                      image.end())
                << "block contents are scrambled";
        }

        Side destination;
        disk(destination, Bytes(bytes.size()), OPTION_FILE_TO_PART);
        restore(&destination);
        EXPECT_TRUE(destination.device->bytes() == bytes);
        writeBytes(scratch.path("restored.img"), destination.device->bytes());
        std::string output;
        EXPECT_TRUE(repairClean(scratch.path("restored.img"), &output)) << output;

        restore(nullptr, OPTION_CHECK_FILE);
        EXPECT_EQ(progress_, source.point.getProgressDone());

        if (password != nullptr) {
            SCOPED_TRACE("an image without the mark holds its blocks in the clear: they are taken as they are, "
                         "which the CRC records of these blocks tell");
            Bytes old = fileBytes("IMAGE.TOV");
            ASSERT_EQ(old[kScrambledCompressedOffset], 1);
            old[kScrambledCompressedOffset] = 0;
            putFile("IMAGE.TOV", old);
            Side unmarked;
            disk(unmarked, Bytes(bytes.size()), OPTION_FILE_TO_PART);
            EXPECT_EQ(errorCodeOf([&] { restore(&unmarked); }), kRawCrcMismatch);
            EXPECT_FALSE(unmarked.device->bytes() == bytes);
        }
    }
}

TEST_F(DcXfsTest, ADamagedImageOrASmallDestinationFails)
{
    SyntheticXfs fs(SyntheticGeometry{});
    fs.leaf(0, 1, {{500, 500}});
    Side source;
    disk(source, fs.bytes(), OPTION_PART_TO_FILE);
    capture(source);
    const Bytes good = fileBytes("IMAGE.TOV");
    const auto start = static_cast<std::size_t>(source.point.getDriveRecord().partitions[0].startPosition);
    {
        SCOPED_TRACE("a destination smaller than the filesystem: refused, nothing written");
        Side destination;
        disk(destination, Bytes(999 * 4096), OPTION_FILE_TO_PART);
        EXPECT_EQ(errorCodeOf([&] { restore(&destination); }), static_cast<int>(ERROR_XFS_DESTINATION_TOO_SMALL));
        EXPECT_TRUE(destination.device->writes.empty());
    }
    {
        SCOPED_TRACE("the image ends inside a run");
        Bytes cut = good;
        cut.resize(start + 10 + 24 + 10 + 24 + 100 * 4096);
        putFile("IMAGE.TOV", cut);
        Side destination;
        disk(destination, Bytes(1000 * 4096), OPTION_FILE_TO_PART);
        EXPECT_NE(errorCodeOf([&] { restore(&destination); }), 0);
    }
    {
        SCOPED_TRACE("no header where the partition starts");
        Bytes damaged = good;
        damaged[start] = 47;
        putFile("IMAGE.TOV", damaged);
        Side destination;
        disk(destination, Bytes(1000 * 4096), OPTION_FILE_TO_PART);
        EXPECT_EQ(errorCodeOf([&] { restore(&destination); }), kXfsNoSmartHeader);
        EXPECT_TRUE(destination.device->writes.empty());
    }
    putFile("IMAGE.TOV", good);
}

TEST_F(DcXfsTest, WhichPartitionsTheDriverTakes)
{
    SyntheticXfs fs(SyntheticGeometry{});
    struct Case {
        const char* what;
        TransferOption option;
        std::uint8_t systemId;
        bool xfs;
        void (*setUp)(ClonePoint&);
        bool taken;
        std::uint64_t marked = 0;
    };
    const Case cases[] = {
        {"a capture of XFS", OPTION_PART_TO_FILE, 0x83, true, nullptr, true},
        {"a disk capture of XFS under id 0x70", OPTION_DISK_TO_FILE, 0x70, true, nullptr, true},
        {"a partition copy is not marked", OPTION_PART_TO_PART, 0x83, true, nullptr, false},
        {"a disk copy is not marked", OPTION_DISK_TO_DISK, 0x83, true, nullptr, false},
        {"another system id", OPTION_PART_TO_FILE, 0x07, true, nullptr, false},
        {"no XFS on the partition", OPTION_PART_TO_FILE, 0x83, false, nullptr, false},
        {"every partition sector by sector", OPTION_PART_TO_FILE, 0x83, true,
         [](ClonePoint& p) { p.set(Utilities::Keys::kFlagImageAll, true); }, false},
        {"Linux partitions sector by sector", OPTION_PART_TO_FILE, 0x83, true,
         [](ClonePoint&) { engineRunFlags().linuxSectorCopy = true; }, false},
        {"around a restore, a partition not marked", OPTION_FILE_TO_PART, 0x83, true, nullptr, false},
        {"around a restore, a marked partition, left as marked", OPTION_FILE_TO_PART, 0x83, true, nullptr, true,
         CF_XFS_SMART},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engineRunFlags() = EngineRunFlags{};
        Side side;
        disk(side, c.xfs ? fs.bytes() : Bytes(fs.bytes().size()), c.option, c.systemId);
        if (c.setUp != nullptr)
            c.setUp(side.point);
        ImagePartitionRecord& entry = side.point.getDriveRecord().partitions[0];
        entry.gflags = c.marked;
        DcXfs driver(&side.point, &side.point, nullptr);
        EXPECT_EQ(driver.canClone(side.point.getDriveRecord(), entry, 0), c.taken);
        EXPECT_EQ(entry.gflags, c.marked != 0 ? c.marked : c.taken ? CF_XFS : 0u);
    }
    engineRunFlags() = EngineRunFlags{};
}

TEST_F(DcXfsTest, TheSizingPassAndThePartitionCheckCountTheUsedSectors)
{
    // The progress counts 512-byte sectors, the entry the disk's own.
    for (const std::uint16_t sector : {std::uint16_t{512}, std::uint16_t{4096}}) {
        SCOPED_TRACE(sector);
        SyntheticGeometry g;
        g.totalBlocks = 1000;
        g.sectorSize = sector;
        SyntheticXfs fs(g);
        fs.setFreeBlocks(600);
        const std::int64_t used = 400 * 4096 / sector;
        {
            SCOPED_TRACE("the sizing pass");
            Side side;
            disk(side, fs.bytes(), OPTION_PART_TO_FILE, 0x83, sector);
            side.point.setCheckPass(true);
            side.point.setProgressTotal(5);
            DcXfs(&side.point, &side.point, nullptr).cloneSmart();
            EXPECT_EQ(side.point.getProgressTotal(), 5u + 400u * 8);
            EXPECT_EQ(side.point.getDriveRecord().partitions[0].sectorsUsed, used);
        }
        {
            SCOPED_TRACE("the partition check, and without XFS the whole partition");
            for (const bool xfs : {true, false}) {
                Side side;
                disk(side, xfs ? fs.bytes() : Bytes(fs.bytes().size()), OPTION_PART_TO_FILE, 0x83, sector);
                ImageDriveRecord& record = side.point.getDriveRecord();
                DcXfs driver(&side.point, &side.point, nullptr);
                EXPECT_TRUE(driver.CheckLinuxPartition(record, 0, record.partitions[0]));
                const std::int64_t whole = 1000 * 4096 / sector;
                EXPECT_EQ(record.partitions[0].sectorsUsed, xfs ? used : whole);
                EXPECT_EQ(record.estimatedUsed, static_cast<std::uint64_t>(xfs ? used : whole));
            }
        }
    }
    SyntheticGeometry g;
    g.totalBlocks = 1000;
    SyntheticXfs fs(g);
    fs.setFreeBlocks(600);
    {
        SCOPED_TRACE("a CRC-32 list pass reads nothing");
        Side side;
        disk(side, fs.bytes(), OPTION_PART_TO_FILE);
        side.point.set(Utilities::Keys::kFlagCRC32Pass, true);
        DcXfs(&side.point, &side.point, nullptr).cloneSmart();
        EXPECT_TRUE(side.device->reads.empty());
        EXPECT_TRUE(side.device->writes.empty());
    }
}

// A filesystem of 1000 blocks whose free blocks are the 50 from firstFree
// (0-99 and 150-899 used by default) and 900-999, each filled with its own
// byte; root of group 0's free-space tree at block 4.
Bytes usedBlockFilesystem(std::uint16_t sectorSize, std::uint32_t firstFree = 100)
{
    SyntheticGeometry g;
    g.sectorSize = sectorSize;
    SyntheticXfs fs(g);
    for (std::uint64_t b = 5; b < 1000; ++b)
        std::fill_n(fs.bytes().begin() + static_cast<std::ptrdiff_t>(b * 4096), 4096, static_cast<std::uint8_t>(b));
    // The AGF is in sector 1, the tree's blocks behind it.
    std::fill_n(fs.at(0, 1), 4096, std::uint8_t{0});
    Core::storeBigEndian32(fs.at(0, 0) + sectorSize, Xfs::kAgfMagic);
    fs.setRoot(0, 4);
    fs.leaf(0, 4, {{firstFree, 50}, {900, 100}});
    fs.setFreeBlocks(150);
    return fs.bytes();
}

// A disk or partition copy onto a partition at least as large, of the
// source's sectors and none larger than the filesystem's, writes the used
// blocks and nothing else; every other one is the sector copy's.
TEST_F(DcXfsTest, ACopyOntoAPartitionAsLargeWritesTheUsedBlocksOnly)
{
    const Bytes small = usedBlockFilesystem(512);
    const Bytes large = usedBlockFilesystem(4096);
    const std::size_t size = small.size();
    struct Case {
        const char* what;
        TransferOption option;
        std::size_t destination;
        std::uint32_t sourceSector;
        std::uint32_t sector;
        std::uint16_t fsSector;
        void (*setUp)(ClonePoint&);
        bool taken;
        bool damagedTree = false;
    };
    const Case cases[] = {
        {"a partition copy onto the same size", OPTION_PART_TO_PART, size, 512, 512, 512, nullptr, true},
        {"a disk copy onto a larger partition", OPTION_DISK_TO_DISK, size + 64 * 4096, 512, 512, 512, nullptr, true},
        {"4096-byte sectors both sides", OPTION_PART_TO_PART, size, 4096, 4096, 4096, nullptr, true},
        {"4096-byte sectors onto a larger partition", OPTION_DISK_TO_DISK, size + 8 * 4096, 4096, 4096, 4096, nullptr,
         true},
        {"a filesystem of 4096-byte sectors on 512-byte ones", OPTION_PART_TO_PART, size, 512, 512, 4096, nullptr,
         true},
        {"a smaller destination", OPTION_PART_TO_PART, size - 4096, 512, 512, 512, nullptr, false},
        {"a smaller destination of 4096-byte sectors", OPTION_DISK_TO_DISK, size - 4096, 4096, 4096, 4096, nullptr,
         false},
        {"from 512-byte to 4096-byte sectors", OPTION_PART_TO_PART, size, 512, 4096, 4096, nullptr, false},
        {"from 4096-byte to 512-byte sectors", OPTION_DISK_TO_DISK, size, 4096, 512, 4096, nullptr, false},
        {"device sectors larger than the filesystem's", OPTION_PART_TO_PART, size, 4096, 4096, 512, nullptr, false},
        {"every partition sector by sector", OPTION_PART_TO_PART, size, 512, 512, 512,
         [](ClonePoint& p) { p.set(Utilities::Keys::kFlagImageAll, true); }, false},
        {"Linux partitions sector by sector", OPTION_DISK_TO_DISK, size, 512, 512, 512,
         [](ClonePoint&) { engineRunFlags().linuxSectorCopy = true; }, false},
        {"a damaged free-space tree", OPTION_PART_TO_PART, size, 512, 512, 512, nullptr, false, true},
        {"an image capture", OPTION_PART_TO_FILE, size, 512, 512, 512, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engineRunFlags() = EngineRunFlags{};
        Side source;
        Side destination;
        Bytes bytes = c.fsSector == 512 ? small : large;
        // More records than the root leaf holds.
        if (c.damagedTree)
            Core::storeBigEndian16(bytes.data() + 4 * 4096 + 6, 4000);
        disk(source, bytes, c.option, 0x83, c.sourceSector);
        disk(destination, Bytes(c.destination, 0xEE), c.option, 0x83, c.sector);
        if (c.setUp != nullptr)
            c.setUp(source.point);
        DcXfs driver(&source.point, &destination.point, nullptr);
        source.point.setCheckPass(true);
        ASSERT_EQ(driver.takesUsedBlockCopy(), c.taken);
        if (!c.taken) {
            EXPECT_TRUE(destination.device->writes.empty());
            continue;
        }
        // The sizing pass counts the blocks the copy moves.
        driver.cloneSmart();
        EXPECT_EQ(source.point.getProgressTotal(), 850u * 8);
        EXPECT_TRUE(destination.device->writes.empty());
        source.point.setCheckPass(false);
        driver.cloneSmart();
        EXPECT_EQ(source.point.getProgressDone(), 850u * 8);
        EXPECT_TRUE(source.device->writes.empty());
        const Bytes& got = destination.device->bytes();
        for (std::uint64_t b = 0; b < c.destination / 4096; ++b) {
            const bool used = b < 100 || (b >= 150 && b < 900);
            const Bytes block(got.begin() + static_cast<std::ptrdiff_t>(b * 4096),
                              got.begin() + static_cast<std::ptrdiff_t>((b + 1) * 4096));
            if (used)
                ASSERT_TRUE(std::equal(block.begin(), block.end(),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(b * 4096)))
                    << "block " << b;
            else
                ASSERT_EQ(block, Bytes(4096, 0xEE)) << "block " << b << " was written";
        }
    }

    // "Corvane::noWrite": the used blocks are read and counted, nothing is written.
    Side source;
    Side destination;
    disk(source, small, OPTION_PART_TO_PART);
    disk(destination, Bytes(size, 0xEE), OPTION_PART_TO_PART);
    destination.point.set(Utilities::Keys::kNoWrite, true);
    DcXfs driver(&source.point, &destination.point, nullptr);
    ASSERT_TRUE(driver.takesUsedBlockCopy());
    driver.cloneSmart();
    EXPECT_EQ(source.point.getProgressDone(), 850u * 8);
    EXPECT_TRUE(destination.device->writes.empty());
    engineRunFlags() = EngineRunFlags{};
}

// Both devices behind caches: the source's holds a changed free-space tree
// not yet written (blocks 200-249 free instead of 100-149), the
// destination's its old blocks, two of them changed and not yet written
// (one in a used run, one in a free one). The copy follows the tree the
// cache holds; what it wrote is what the destination's cache gives back and
// what the device holds once the cache is written back; the free blocks
// keep their bytes.
TEST_F(DcXfsTest, ACopyBetweenCachedDevicesTakesWhatTheCachesHold)
{
    const Bytes bytes = usedBlockFilesystem(512);
    const Bytes moved = usedBlockFilesystem(512, 200);
    Side source;
    Side destination;
    disk(source, bytes, OPTION_PART_TO_PART);
    disk(destination, Bytes(bytes.size(), 0xEE), OPTION_PART_TO_PART);
    Disk::CacheController caches(Corvane::CorvaneMgr::getStaticHandle(), 32ull << 20);
    ASSERT_TRUE(caches.setCache(source.device.get(), 40, -1));
    ASSERT_TRUE(caches.setCache(destination.device.get(), 40, -1));
    source.device->write(4 * 8, 8, moved.data() + 4 * 4096);
    Disk::BlockDevice& device = *destination.device;
    const std::uint64_t sectors = bytes.size() / 512;
    Bytes seen(bytes.size());
    device.read(0, sectors, seen.data());
    const Bytes changed(4096, 0x5A);
    device.write(50 * 8, 8, changed.data());
    device.write(220 * 8, 8, changed.data());

    DcXfs driver(&source.point, &destination.point, nullptr);
    ASSERT_TRUE(driver.takesUsedBlockCopy());
    driver.cloneSmart();
    Bytes expected = moved;
    for (std::uint64_t b = 200; b < 250; ++b)
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(b * 4096), 4096,
                    static_cast<std::uint8_t>(b == 220 ? 0x5A : 0xEE));
    std::fill(expected.begin() + 900 * 4096, expected.end(), std::uint8_t{0xEE});
    device.read(0, sectors, seen.data());
    EXPECT_TRUE(seen == expected) << "read through the cache";
    caches.removeCache(destination.device.get());
    EXPECT_TRUE(destination.device->bytes() == expected) << "on the device";
    caches.removeCache(source.device.get());
}

} // namespace
} // namespace Tovra::Testing
