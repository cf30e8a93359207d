/*
 * Checks the number formatting, size estimates, text reports, record sending and buffer setup that
 * work on a clone point. Most tests fill the point's drive record by hand, choose a transfer
 * option or flag, and compare the text or number that comes out. The sending test goes further and
 * writes a real image through a device, then decodes the bytes of the closed file. The buffer test
 * replaces the device with one that only notes what it was asked for.
 */
#include "Corvane/CorvaneMgr.h"
#include "Disk/Cache/CacheController.h"
#include "QuietDevice.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskReports/DiskReports.h"

#include "images/SpanFiles/HostVolumeFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace Tovra {
namespace {

class DiskReportsTest : public Testing::HostVolumeFixture {};

TEST_F(DiskReportsTest, FmtCommas)
{
    struct Case {
        std::uint64_t value;
        const char* text;
        // Where the text starts within the buffer, which shows that the result points into the
        // caller's buffer and lives no longer than it.
        std::ptrdiff_t at;
    };
    // Digits are filled in from the end, with the terminator in byte 15: "1,234,567" has 9
    // characters and starts at 15 - 9 = 6, and twelve digits with three commas fill the buffer
    // from 0. Zero is the exception and stands at the front.
    const Case cases[] = {{1234567, "1,234,567", 6}, {999, "999", 12}, {0, "0", 0}, {999999999999ull, "999,999,999,999", 0}};
    for (const Case& c : cases) {
        char buffer[16];
        const char* text = FmtCommas(c.value, buffer, ',');
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(text - buffer, c.at) << c.text;
    }
}

TEST_F(DiskReportsTest, EstimatesHeadsAndPartitionLines)
{
    ClonePoint point;
    ImageDriveRecord& record = point.getDriveRecord();
    record.estimatedUsed = 500;
    // Only the middle partition has flagInp set, so a partition copy counts its 20 sectors alone.
    // A disk copy takes the record's own 500 instead of the sum of 60, and a restore estimates 0.
    for (int i = 0; i < 3; ++i) {
        ImagePartitionRecord p;
        p.order = static_cast<std::uint32_t>(i);
        p.systemId = 7;
        p.firstSector = 2048 + 1000 * i;
        p.sectorCount = 1000;
        p.sectorsUsed = 10 * (i + 1);
        p.flagInp = i == 1 ? 1 : 0;
        p.gflags = i == 2 ? 4 : 0;
        record.partitions.push_back(p);
    }
    point.setTransferOption(OPTION_PART_TO_FILE);
    EXPECT_EQ(estimatedUsed(point), 20u);
    point.setTransferOption(OPTION_DISK_TO_FILE);
    EXPECT_EQ(estimatedUsed(point), 500u);
    point.setTransferOption(OPTION_FILE_TO_DISK);
    EXPECT_EQ(estimatedUsed(point), 0u);
    // A head count of 0 stands for 256.
    record.heads = 0;
    EXPECT_EQ(GetHeads(record), 256u);

    std::ostringstream out;
    XdisplayPartDetails(out, record);
    EXPECT_NE(out.str().find("\n # Ord Boot Id Ext     First        Num       Last       Used NTFS\n"), std::string::npos);
    // The third partition starts at 2048 + 2 * 1000 = 4048 and its last sector is 4048 + 1000 - 1
    // = 5047. It is the one with gflags 4, which gives the Yes.
    EXPECT_NE(out.str().find(" 2  2    0   7 No       4048       1000       5047         30 Yes\n"), std::string::npos)
        << out.str();
    // The counts add up on the point: 7 + 5 = 12.
    UpdateSectorCnt(point, 7);
    UpdateSectorCnt(point, 5);
    EXPECT_EQ(point.getProgressDone(), 12u);
}

// The disk section shows the whole drive record as the image stores it,
// indented under its heading, before the partition lines.
TEST_F(DiskReportsTest, DiskInfoDumpsTheRecordsPropertySet)
{
    ClonePoint point;
    ImageDriveRecord& record = point.getDriveRecord();
    record.drive = 0x81;
    record.version = 1200;
    record.diskFormat = 19;
    record.mbr[0] = 0xEB;
    // The dump shows 16 bytes a row, so byte 17 must appear second in the row 0x0010.
    record.mbr[17] = 0x5A;
    ImagePartitionRecord p;
    p.systemId = 7;
    p.firstSector = 2048;
    p.sectorCount = 1000;
    record.partitions.push_back(p);

    std::ostringstream out;
    DumpDiskInfo(out, point);
    const std::string text = out.str();
    const std::size_t heading = text.find("  Full structure dump....\n   {\n");
    ASSERT_NE(heading, std::string::npos) << text;
    const std::size_t end = text.find("\n   }\n\n", heading);
    ASSERT_NE(end, std::string::npos) << text;
    EXPECT_LT(end, text.find("\n # Ord Boot Id Ext")) << text;
    // The cut keeps the line end before the closing brace, because the search for the partitions'
    // own closing line needs it.
    const std::string dump = text.substr(heading, end + 1 - heading);
    for (const char* line :
         {"      SDrive: 129\n", "      SVersion: 1200\n", "      SDiskFormat: 19\n", "      SRemote: false\n",
          "      SMbr: \n         0x0000 eb 00 ", "\n         0x0010 00 5a 00 ", "      SPartitions: \n      {\n",
          "         SSystemId: 7\n", "         SFirstSect: 2048\n", "\n      }\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("yet"), std::string::npos) << text;
}

TEST_F(DiskReportsTest, CloneSendWritesTheRecordOrNothingInACrcPass)
{
    LfoDeviceCommand device;
    TovImage_11 image("host:SEND.TOV", device);
    ASSERT_TRUE(image.DumpOpen(kOpenCreate));
    ClonePoint source;
    std::uint8_t* record = source.getRecordBuffer();
    // Only type, subtype and data are set here; the length in the file comes from the argument of
    // CloneSend.
    record[0] = 0x20;
    record[1] = 2;
    std::memset(record + kRecordHeadLength, 0xAB, 100);
    source.setBool("Tovra::FlagCRC32Pass", true);
    CloneSend(source, &image, 100);
    // In a CRC pass the same call must leave the image's position at 0, so nothing reaches the
    // file.
    EXPECT_EQ(image.image().getPosition(), 0u);
    source.setBool("Tovra::FlagCRC32Pass", false);
    CloneSend(source, &image, 100);
    // 10 bytes of head and 100 of data.
    EXPECT_EQ(image.image().getPosition(), 110u);
    image.DumpClose();
    const auto bytes = fileBytes("SEND.TOV");
    ASSERT_EQ(bytes.size(), 110u);
    const RecordHead head = decodeRecordHead(bytes.data());
    EXPECT_EQ(head.type, 0x20);
    EXPECT_EQ(head.subType, 2);
    EXPECT_EQ(head.magic, RECORD_MAGIC);
    EXPECT_EQ(head.length, 100);
    EXPECT_EQ(bytes[50], 0xAB);
}

// A device that finds every image on one disk and keeps the bulk-access
// buffer it is given.
class BulkDevice : public Testing::QuietDevice {
public:
    explicit BulkDevice(int drive) : drive_(drive) {}
    int GetDriveAndStart(const std::string&, std::int64_t& start) override
    {
        start = 0;
        return drive_;
    }
    void SetupForBulkAccess(bool useGivenSize, std::uint64_t bufferSize) override
    {
        given = useGivenSize;
        size = bufferSize;
    }
    bool given = false;
    // Starts at 1 so that a 0 found later proves that SetupForBulkAccess was called.
    std::uint64_t size = 1;

private:
    int drive_;
};

// An image on the disk being copied, or behind the recovery filesystem,
// gets its buffer from the cache controller's memory (a quarter of what it
// can give, at most 1 MiB); any other image keeps the device's own.
TEST_F(DiskReportsTest, BulkAccessBufferComesFromTheCacheForTheCopiedDiskOrTheRecoveryFilesystem)
{
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    // With 64 MiB behind the controller, a quarter of what it can give is expected to exceed the
    // limit, so the size checked below is the full 1 MiB.
    ASSERT_TRUE(manager.addObject(new Disk::CacheController(manager, 64u << 20), false));
    ClonePoint point;
    point.getDriveRecord().drive = 3;
    struct Case {
        const char* path;
        int drive;
        bool fromCache;
    };
    // The point's drive is 3, so the same path counts as on the copied disk only when the device
    // answers 3. The PF: prefix is enough on any drive and in either case of letters, but it must
    // be the whole prefix: PFX: does not match.
    const Case cases[] = {{"C:\\a.tov", 3, true},   {"C:\\a.tov", 1, false},      {"C:\\a.tov", -1, false},
                          {"PF:\\a.tov", -1, true}, {"pf:\\dir\\a.tov", 1, true}, {"PFX:\\a.tov", -1, false}};
    for (const Case& c : cases) {
        BulkDevice device(c.drive);
        prepareBulkAccess(point, c.path, device);
        EXPECT_EQ(device.given, c.fromCache) << c.path << " on " << c.drive;
        if (c.fromCache)
            EXPECT_EQ(device.size, 0x100000u) << c.path;
        else
            EXPECT_EQ(device.size, 0u) << c.path;
    }
}

} // namespace
} // namespace Tovra
