#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/RawCopy/DcCopyAll.h"

#include "Disk/PartitionNode/PartitionNode.h"
#include "DiskTestDoubles.h"
#include "LogFilesSupport.h"
#include "images/SpanFiles/HostVolumeFixture.h"
#include "TestSupport/FileContent.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Grub/GrubHolder.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/drivers/Lilo/LiloHolder.h"
#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/base/InterfaceCallback.h"

#include "ErrorCodeOf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace Tovra::Testing {
namespace {

using DiskTest::CountingDevice;

using Bytes = std::vector<std::uint8_t>;

struct Side {
    std::shared_ptr<CountingDevice> device;
    ClonePoint point;
};

Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 7;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = (i / 512) % 3 == 0 ? static_cast<std::uint8_t>(i) : static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

class DcCopyAllTest : public HostVolumeFixture {
protected:
    // A disk point whose partition 0 holds bytes.
    static void disk(Side& side, const Bytes& bytes, TransferOption option, std::uint8_t systemId = 0x83,
                     std::int64_t firstSector = 2048)
    {
        side.device = std::make_shared<CountingDevice>(bytes.size() / 512);
        side.device->bytes() = bytes;
        ImageDriveRecord& record = side.point.getDriveRecord();
        record.reset();
        record.drive = 0x80;
        record.sectorsPerTrack = 63;
        record.heads = 255;
        record.bytesPerSector = 512;
        record.totalSectors = firstSector + static_cast<std::int64_t>(bytes.size() / 512);
        ImagePartitionRecord entry;
        entry.systemId = systemId;
        entry.firstSector = firstSector;
        entry.sectorCount = static_cast<std::int64_t>(bytes.size() / 512);
        entry.partitionLink = std::make_shared<DiskTest::DevicePartitionNode>(side.device);
        record.partitions.push_back(std::move(entry));
        side.point.setTransferOption(option);
        side.point.setCurrentVolume(0);
    }

    static void copy(ClonePoint& from, ClonePoint& to)
    {
        if (from.getSink() == nullptr)
            from.setSink(&to);
        DcCopyAll driver(&from, &to, nullptr, forensicExtendedAreaSectors, {});
        GrubHolder grub;
        LiloHolder lilo;
        driver.clone(grub, lilo);
    }

    // Captures partition 0 of the source into IMAGE.TOV at the level.
    void capture(Side& source, int level)
    {
        LfoDeviceCommand device;
        TovImage_11 image("host:IMAGE.TOV", device);
        image.setImageTimeStamp(4242);
        image.setInt("Tovra::FlagImplode", level);
        image.setTransferOption(OPTION_PART_TO_FILE);
        source.point.setInt("Tovra::FlagImplode", level);
        image.getDriveRecord() = source.point.getDriveRecord();
        ASSERT_TRUE(image.DumpOpen(kOpenCreate));
        image.WriteDumpHeader(kHeaderImage);
        image.WriteDumpDriveData();
        headerAt_ = image.image().getPosition();
        copy(source.point, image);
        image.finishImage(Bytes{});
        image.DumpClose();
    }

    // Restores the image's partition 0 onto the destination's partition 0.
    void restore(Side& destination, TransferOption option = OPTION_FILE_TO_PART, bool checkCrc = true)
    {
        resetImageHeaderState();
        LfoDeviceCommand device;
        TovImage_11 image("host:IMAGE.TOV", device);
        image.setTransferOption(option);
        ASSERT_TRUE(image.DumpOpen(kOpenRead));
        image.setCurrentVolume(0);
        destination.point.setTransferOption(option);
        destination.point.setBool("Corvane::checkCRC", checkCrc);
        copy(image, destination.point);
    }


    std::uint64_t headerAt_ = 0;
};

TEST_F(DcCopyAllTest, CaptureAndRestoreThroughTheImageAtEachLevel)
{
    struct Case {
        int level;
        const char* password;
    };
    for (const Case c : {Case{0, nullptr}, Case{3, nullptr}, Case{2, "secret"}, Case{0, "secret"}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << (c.password ? " with password" : ""));
        PwdSetPassword(c.password, c.password ? 1 : 0);
        const Bytes bytes = pattern(100 * 512 + 0, static_cast<unsigned>(c.level));
        Side source;
        disk(source, bytes, OPTION_PART_TO_FILE);
        capture(source, c.level);
        const ImagePartitionRecord& entry = source.point.getDriveRecord().partitions[0];
        EXPECT_EQ(entry.startPosition, static_cast<std::int64_t>(headerAt_));
        EXPECT_GT(entry.endPosition, entry.startPosition + 512);
        EXPECT_EQ(source.point.getProgressDone(), 100u);

        Side destination;
        disk(destination, Bytes(bytes.size()), OPTION_FILE_TO_PART);
        restore(destination);
        EXPECT_EQ(destination.device->bytes(), bytes);
        PwdSetPassword(nullptr, 0);
    }
}

TEST_F(DcCopyAllTest, CompressedBlocksAreReadAsTheImageHeaderSaysTheyWereWritten)
{
    PwdSetPassword("secret", 1);
    const Bytes bytes = pattern(100 * 512, 9);
    Side source;
    disk(source, bytes, OPTION_PART_TO_FILE);
    capture(source, 3);
    const Bytes good = fileBytes("IMAGE.TOV");
    ASSERT_EQ(good[kScrambledCompressedOffset], 1);
    {
        SCOPED_TRACE("the mark of this program's images");
        Side destination;
        disk(destination, Bytes(bytes.size()), OPTION_FILE_TO_PART);
        EXPECT_EQ(errorCodeOf([&] { restore(destination); }), 0);
        EXPECT_EQ(destination.device->bytes(), bytes);
    }
    {
        SCOPED_TRACE("without the mark the blocks are taken as clear, so these scrambled ones fail");
        Bytes old = good;
        old[kScrambledCompressedOffset] = 0;
        putFile("IMAGE.TOV", old);
        Side destination;
        disk(destination, Bytes(bytes.size()), OPTION_FILE_TO_PART);
        EXPECT_NE(errorCodeOf([&] { restore(destination); }), 0);
        EXPECT_NE(destination.device->bytes(), bytes);
    }
    putFile("IMAGE.TOV", good);
    PwdSetPassword(nullptr, 0);
}

TEST_F(DcCopyAllTest, PassesThatCopyNothing)
{
    const Bytes bytes = pattern(40 * 512, 1);
    {
        SCOPED_TRACE("counting pass adds the sectors to the total");
        Side source;
        Side destination;
        disk(source, bytes, OPTION_PART_TO_PART);
        disk(destination, Bytes(bytes.size()), OPTION_PART_TO_PART);
        source.point.setSink(&destination.point);
        source.point.setCheckPass(true);
        copy(source.point, destination.point);
        EXPECT_EQ(source.point.getProgressTotal(), 40u);
        EXPECT_TRUE(source.device->reads.empty());
        EXPECT_TRUE(destination.device->writes.empty());
    }
    {
        SCOPED_TRACE("a CRC-32 list pass reads no raw partition");
        Side source;
        Side destination;
        disk(source, bytes, OPTION_PART_TO_PART);
        disk(destination, Bytes(bytes.size()), OPTION_PART_TO_PART);
        source.point.setBool("Tovra::FlagCRC32Pass", true);
        copy(source.point, destination.point);
        EXPECT_EQ(source.point.getProgressTotal(), 0u);
        EXPECT_TRUE(source.device->reads.empty());
    }
    {
        SCOPED_TRACE("disk to disk copies, noWrite writes nothing");
        Side source;
        Side destination;
        disk(source, bytes, OPTION_PART_TO_PART);
        disk(destination, Bytes(bytes.size()), OPTION_PART_TO_PART);
        copy(source.point, destination.point);
        EXPECT_EQ(destination.device->bytes(), bytes);
        Side again;
        disk(again, Bytes(bytes.size()), OPTION_PART_TO_PART);
        again.point.setBool("Corvane::noWrite", true);
        copy(source.point, again.point);
        EXPECT_TRUE(again.device->writes.empty());
    }
    {
        SCOPED_TRACE("a forensic copy of an extended partition counts only the area the layout gives it");
        for (const bool forensic : {false, true}) {
            Side source;
            Side destination;
            disk(source, bytes, OPTION_PART_TO_PART, 0x05);
            disk(destination, Bytes(bytes.size()), OPTION_PART_TO_PART, 0x05);
            source.point.setSink(&destination.point);
            source.point.setCheckPass(true);
            source.point.setBool("Tovra::FlagForensic", forensic);
            DcCopyAll driver(
                &source.point, &destination.point, nullptr,
                [](ClonePoint&, ClonePoint&, const ImagePartitionRecord&) -> std::int64_t { return 8; }, {});
            GrubHolder grub;
            LiloHolder lilo;
            driver.clone(grub, lilo);
            EXPECT_EQ(source.point.getProgressTotal(), forensic ? 8u : 40u);
        }
    }
}

TEST_F(DcCopyAllTest, BitLockerIsStoredUncompressed)
{
    const Bytes bytes = pattern(70 * 512, 2);
    Side source;
    disk(source, bytes, OPTION_PART_TO_FILE, 0x07);
    source.point.getDriveRecord().partitions[0].flags |= PF_BITLOCKER;
    capture(source, 3);
    const Bytes file = fileBytes("IMAGE.TOV");
    ASSERT_GT(file.size(), headerAt_ + 512 + bytes.size());
    const DumpHeaderFields header = decodeDumpHeader(file.data() + headerAt_);
    EXPECT_EQ(header.type, kHeaderRawPartition);
    EXPECT_EQ(header.compression, 0);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(headerAt_ + 512)));

    Side destination;
    disk(destination, Bytes(bytes.size()), OPTION_FILE_TO_PART);
    restore(destination);
    EXPECT_EQ(destination.device->bytes(), bytes);
}

TEST_F(DcCopyAllTest, DamagedImagesAndSmallerPartitions)
{
    const Bytes bytes = pattern(100 * 512, 3);
    Side source;
    disk(source, bytes, OPTION_PART_TO_FILE);
    capture(source, 0);
    const Bytes good = fileBytes("IMAGE.TOV");
    {
        SCOPED_TRACE("a smaller partition is refused before anything is written");
        Side destination;
        disk(destination, Bytes(bytes.size() - 512), OPTION_FILE_TO_PART);
        EXPECT_EQ(errorCodeOf([&] { restore(destination); }), static_cast<int>(MSG_DESTINATION_PARTITION_TOO_SMALL));
        EXPECT_TRUE(destination.device->writes.empty());
    }
    {
        SCOPED_TRACE("with -OR only what fits is written");
        layoutFlags().overrideSpaceChecks = true;
        Side destination;
        disk(destination, Bytes(bytes.size() - 512), OPTION_FILE_TO_PART);
        EXPECT_EQ(errorCodeOf([&] { restore(destination); }), 0);
        layoutFlags().overrideSpaceChecks = false;
        EXPECT_TRUE(std::equal(destination.device->bytes().begin(), destination.device->bytes().end(), bytes.begin()));
    }
    {
        SCOPED_TRACE("a flipped data byte fails the CRC check");
        Bytes bad = good;
        bad[headerAt_ + 512 + 777] ^= 0x40;
        putFile("IMAGE.TOV", bad);
        Side destination;
        disk(destination, Bytes(bytes.size()), OPTION_FILE_TO_PART);
        EXPECT_EQ(errorCodeOf([&] { restore(destination); }), kRawCrcMismatch);
        Side checked;
        disk(checked, Bytes(bytes.size()), OPTION_CHECK_FILE);
        EXPECT_EQ(errorCodeOf([&] { restore(checked, OPTION_CHECK_FILE); }), kRawCrcMismatch);
        EXPECT_TRUE(checked.device->writes.empty());
    }
    {
        SCOPED_TRACE("the partition is named where CRCs are checked; a restore without the check fails all the same");
        Bytes bad = good;
        bad[headerAt_ + 512 + 777] ^= 0x40;
        putFile("IMAGE.TOV", bad);
        struct StatusLines : InterfaceCallback {
            void showStatusMessage(const char* text) override { lines.emplace_back(text); }
            std::vector<std::string> lines;
        };
        const std::vector<std::string> named = {"CRC Error in Image all partition"};
        const struct {
            TransferOption option;
            bool checkCrc;
            bool named;
        } cases[] = {
            {OPTION_FILE_TO_PART, true, true},
            {OPTION_FILE_TO_PART, false, false},
            {OPTION_CHECK_FILE, false, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(transferOptionName(c.option)) + (c.checkCrc ? " with" : " without") + " checkCRC");
            Side destination;
            disk(destination, Bytes(bytes.size()), c.option);
            StatusLines status;
            InterfaceCallback* before = installInterfaceCallback(&status);
            const int code = errorCodeOf([&] { restore(destination, c.option, c.checkCrc); });
            installInterfaceCallback(before);
            EXPECT_EQ(code, kRawCrcMismatch);
            EXPECT_EQ(status.lines, c.named ? named : std::vector<std::string>{});
        }
    }
    {
        SCOPED_TRACE("the image check of a sound image writes nothing");
        putFile("IMAGE.TOV", good);
        Side checked;
        disk(checked, Bytes(bytes.size()), OPTION_CHECK_FILE);
        EXPECT_EQ(errorCodeOf([&] { restore(checked, OPTION_CHECK_FILE); }), 0);
        EXPECT_TRUE(checked.device->writes.empty());
    }
    {
        SCOPED_TRACE("a wrong partition header type is refused");
        Bytes bad = good;
        bad[headerAt_ + 2] = kHeaderFatPartition;
        putFile("IMAGE.TOV", bad);
        Side destination;
        disk(destination, Bytes(bytes.size()), OPTION_FILE_TO_PART);
        EXPECT_NE(errorCodeOf([&] { restore(destination); }), 0);
        EXPECT_TRUE(destination.device->writes.empty());
    }
    putFile("IMAGE.TOV", good);
}

TEST_F(DcCopyAllTest, SmartImageThroughTheDriver)
{
    // A smart header of 1024-byte blocks, one run of two blocks at block 3, then a CRC record.
    LfoDeviceCommand device;
    {
        TovImage_11 image("host:IMAGE.TOV", device);
        image.setImageTimeStamp(77);
        ASSERT_TRUE(image.DumpOpen(kOpenCreate));
        image.WriteDumpHeader(kHeaderImage);
        image.WriteDumpDriveData();
        SpanImage& out = image.image();
        Bytes head(10);
        auto record = [&](std::uint8_t type, std::uint16_t length) {
            encodeRecordHead({type, 0, RECORD_MAGIC, length}, head.data());
            out.write(head.data(), head.size());
        };
        record(45, 24);
        Bytes smart(24);
        smart[12] = 0x00;
        smart[13] = 0x04;
        out.write(smart.data(), smart.size());
        record(47, 24);
        Bytes run(24);
        run[8] = 3;
        run[16] = 2;
        out.write(run.data(), run.size());
        const Bytes blocks = pattern(2048, 9);
        out.write(blocks.data(), blocks.size());
        image.writeCRCRecord(7, 0);
        image.finishImage(Bytes{});
        image.DumpClose();
    }
    resetImageHeaderState();
    TovImage_11 image("host:IMAGE.TOV", device);
    image.setTransferOption(OPTION_FILE_TO_PART);
    ASSERT_TRUE(image.DumpOpen(kOpenRead));
    Side destination;
    disk(destination, Bytes(64 * 512), OPTION_FILE_TO_PART);
    image.setSink(&destination.point);
    DcCopyAll driver(&image, &destination.point, nullptr, forensicExtendedAreaSectors, {});
    driver.cloneSmart();
    EXPECT_EQ(driver.getSmartHeader().blockSize, 1024u);
    const Bytes& out = destination.device->bytes();
    const Bytes blocks = pattern(2048, 9);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), out.begin() + 3 * 1024));
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 3 * 1024, [](std::uint8_t b) { return b == 0; }));
}

int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

TEST_F(DcCopyAllTest, SectorCopyOfFat32TakesTheDestinationsPlace)
{
    TempFolder folder("tovradca");
    const std::string path = folder.file("fat32.img");
    if (run("truncate -s 40M " + path) != 0 || run("mkfs.fat -F 32 -n COPYALL " + path) != 0)
        GTEST_SKIP() << "mkfs.fat is not available";
    const Bytes bytes = TestSupport::fileContent<Bytes>(path);

    Side source;
    disk(source, bytes, OPTION_PART_TO_PART, 0x0C, 2048);
    Side destination;
    disk(destination, Bytes(bytes.size()), OPTION_PART_TO_PART, 0x0C, 4096);
    destination.point.getDriveRecord().partitions[0].gflags |= CF_FAT32;
    destination.point.getDriveRecord().sectorsPerTrack = 32;
    destination.point.getDriveRecord().heads = 0;
    copy(source.point, destination.point);

    const Bytes& out = destination.device->bytes();
    BPBX boot;
    BPBX backup;
    GetBPBX(boot, out.data());
    ASSERT_EQ(boot.backupBootSector, 6);
    GetBPBX(backup, out.data() + 6 * 512);
    for (const BPBX* b : {&boot, &backup}) {
        EXPECT_EQ(b->sectorsPerTrack, 32);
        EXPECT_EQ(b->heads, 256);
        EXPECT_EQ(b->hiddenSectors, 4096u);
        EXPECT_EQ(b->driveNumber, 0x80);
    }
    const std::string copied = folder.file("copied.img");
    std::ofstream(copied, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                  static_cast<std::streamsize>(out.size()));
    EXPECT_EQ(run("fsck.fat -n " + copied), 0);
}

} // namespace
} // namespace Tovra::Testing
