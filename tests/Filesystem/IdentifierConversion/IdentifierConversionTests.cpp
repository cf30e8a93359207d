/*
 * Turns @MATCHDISK and @VF identifiers into disk, partition and path text and compares the text
 * and the status code with expected rows. The fixture makes two DOS-labelled images, wraps them as
 * virtual drives with two volumes apiece and puts them into the global identifier disk table,
 * which the conversions look things up in. Disks are numbered from 0 in that table but from 1 in
 * the converted text. TearDown empties the table and compares the images with the bytes kept by
 * SetUp, so a test that changes an image on purpose must renew before_.
 */
#include "Filesystem/IdentifierConversion/IdentifierConversion.h"
#include "Filesystem/VolumeAttributes/IdentifierDiskTable.h"

#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/DiskFixture.h"
#include "Disk/DiskTestDoubles.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Filesystem/Fingerprint/TaggedRecordBuffer.h"
#include "FilesystemTestDoubles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace Tovra::Filesystem;

TEST(IdentifierConversion, NumberfyAndStatusTexts)
{
    // A text that is not a number gives value 0 together with status 7, so 0 alone doesn't tell
    // failure from a real zero.
    struct Case {
        std::u16string text;
        std::int64_t value;
        std::int32_t status;
    };
    // An x makes the number hexadecimal and the digits before it still count: "1x0" is 1 * 16 + 0
    // = 16. INT64_MIN is the edge case, as its magnitude 2^63 is one more than a signed 64-bit
    // value can hold before the sign is applied.
    const std::vector<Case> cases = {{u"0x1F", 31, 0}, {u"-12", -12, 0}, {u"1x0", 16, 0}, {u"63", 63, 0},
                                     {u"-0x8000000000000000", INT64_MIN, 0}, {u"12a", 0, 7}, {u"abc", 0, 7}, {u"1 2", 0, 7}};
    for (const Case& c : cases) {
        LfoIdentifierStatus status;
        EXPECT_EQ(numberfy(c.text, status), c.value) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(status.getCode(), c.status) << std::string(c.text.begin(), c.text.end());
    }
    // Code 8 is what the @MATCHDISK rows below expect when no volume fits. The printed text ends
    // with a line break, whereas the name of an unlisted code such as 42 has none.
    LfoIdentifierStatus status;
    status.set(8);
    std::ostringstream out;
    status.print(out);
    EXPECT_EQ(out.str(), "Could not find a volume that matched the specified attributes\n");
    EXPECT_EQ(lfoVolumeIdErrorName(42), "Unknown error");
}

namespace {

// 8192 sectors of 512 bytes are 4 MiB, enough for the second partition, which ends at 4096 + 2048
// = 6144.
constexpr std::uint64_t kIdentifierConversionSectors = 8192;
const char kUuidText[] = "01020304-0506-0708-090a-0b0c0d0e0f10";

// Two disk images made by sfdisk with their signatures set by --disk-id,
// each with partitions at 2048 and 4096, in the identifier disk table.
class IdentifierDisks : public DiskTest::DiskFixture {
protected:
    // The order matters: the images are made, the UUID record is written, the bytes are kept in
    // before_, and only then are the disks opened and registered.
    void SetUp() override
    {
        DiskFixture::SetUp();
        for (int i = 0; i < 2; ++i) {
            const std::string image = folder_.file("disk" + std::to_string(i) + ".img");
            const std::string id = i == 0 ? "0x11111111" : "0x22222222";
            // truncate gives a file of zeros, so sectors that sfdisk leaves alone read as free.
            // The steps are joined by && and a pipe returns the status of its last command, so a
            // failing sfdisk makes the whole command fail and the test is skipped.
            const std::string command =
                "truncate -s " + std::to_string(kIdentifierConversionSectors * 512) + " '" + image +
                "' && printf 'label: dos\\nstart=2048, size=2048, type=83\\nstart=4096, size=2048, type=83\\n' | "
                "sfdisk -q '" +
                image + "' >/dev/null 2>&1 && sfdisk --disk-id '" + image + "' " + id + " >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0)
                GTEST_SKIP() << "sfdisk could not make the images";
            images_.push_back(image);
        }
        // The second disk carries the UUID in sector 10.
        std::vector<std::uint8_t> sector(512, 0);
        // The record buffer starts from a zeroed sector, and serialize puts the result back over
        // the same 512 bytes.
        TaggedRecordBuffer records(sector.data(), sector.size());
        Uuid uuid{};
        ASSERT_TRUE(getUuid(kUuidText, uuid));
        records.setRecord(TaggedRecordBuffer::kTagDiskUuid, uuid.data(), 16);
        std::size_t length = 0;
        records.serialize(sector.data(), length);
        // Opening with both in and out keeps the image; out alone would cut it to nothing. Sector
        // 10 lies between the partition table in sector 0 and the first partition at 2048.
        std::fstream file(images_[1], std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(10 * 512);
        file.write(reinterpret_cast<const char*>(sector.data()), 512);
        // Closing flushes the sector to the image. The snapshot below has to contain it, or
        // TearDown would report the second image as changed.
        file.close();
        for (const std::string& image : images_)
            before_.push_back(DiskTest::fileBytes(image));

        for (std::size_t i = 0; i < images_.size(); ++i) {
            auto disk = std::make_unique<DiskTest::FileTestDisk>(images_[i], kIdentifierConversionSectors);
            auto drive = std::make_shared<Tovra::Disk::DiskDriveVirtual>(std::move(disk), static_cast<int>(i),
                                                                          std::nullopt, std::nullopt);
            auto whole = std::make_shared<Tovra::Disk::BlockDeviceDisk>(mgr(), drive);
            IdentifierDisk entry;
            entry.number = static_cast<int>(i);
            entry.disk = whole;
            // These starts and the length of 2048 repeat the sfdisk script, so the volumes in the
            // table agree with the partitions on the image.
            for (std::uint64_t start : {2048u, 4096u}) {
                auto part = std::make_shared<Tovra::Disk::BlockDeviceSingleExtent>(mgr(), whole, start, 2048);
                entry.volumes.push_back(std::make_shared<FilesystemTest::TestVolume>(part));
            }
            identifierDiskTable().push_back(entry);
        }
    }
    void TearDown() override
    {
        // The table is global and its entries share ownership of the disks and volumes, so it is
        // emptied before the base fixture is taken down and before another test fills it again.
        identifierDiskTable().clear();
        for (std::size_t i = 0; i < images_.size(); ++i)
            EXPECT_EQ(DiskTest::fileBytes(images_[i]), before_[i]) << "image " << i << " changed";
        DiskFixture::TearDown();
    }

    DiskTest::TempFolder folder_;
    std::vector<std::string> images_;
    std::vector<std::vector<std::uint8_t>> before_;
};

} // namespace

TEST_F(IdentifierDisks, MatchDiskResolvesToDiskAndPartition)
{
    struct Case {
        std::string text;
        std::string out;
        std::int32_t status;
    };
    // In the first row the signature picks the second disk, printed as 2, and sector 4096 is its
    // second partition, hence "2:2:" and the path with backslashes. 286331153 is 0x11111111 in
    // decimal, so both notations must match. A disk without a partition offset is not enough and
    // gives 8, while the malformed number '12q' gives 7.
    const std::vector<Case> cases = {
        {"@MATCHDISK<Volume=<Disk=<DiskSignatureNt=0x22222222>,PartitionOffset=4096>>/images/a.tib", "2:2:\\images\\a.tib", 0},
        {"@MATCHDISK<Volume=<Disk=<DiskSignatureNt=286331153>,PartitionOffset=2048>>/x", "1:1:\\x", 0},
        {"@MATCHDISK<Volume=<Disk=<DiskSignatureNt=0x22222222>>>/x", "", 8},
        {"@MATCHDISK<Volume=<Disk=<DiskSignatureNt=0x33333333>,PartitionOffset=2048>>/x", "", 8},
        {"@MATCHDISK<Volume=<Disk=<DiskSignatureNt='12q'>,PartitionOffset=2048>>/x", "", 7},
        // These disks have no BIOS numbers.
        {"@MATCHDISK<DiskBiosId=0,PartitionOffset=2048>/x", "", 8},
        {"@MATCHDISK" "c:/dir/file", "c:\\dir\\file", 0},
    };
    for (const Case& c : cases) {
        std::string out;
        LfoIdentifierStatus status;
        // A row that throws is reported as a failure and the rows after it still run.
        try {
            convertMatchDiskIdentifier(c.text, out, status);
        } catch (...) {
            ADD_FAILURE() << "raised: " << c.text;
            continue;
        }
        EXPECT_EQ(status.getCode(), c.status) << c.text;
        // The text is compared on success only; what a failed conversion leaves in out is not
        // fixed here.
        if (c.status == 0) {
            EXPECT_EQ(out, c.out) << c.text;
        }
    }
}

TEST_F(IdentifierDisks, FingerprintResolvesWithoutWriting)
{
    struct Case {
        std::string text;
        std::string out;
        std::int32_t status;
    };
    const std::string uuid = kUuidText;
    // An offset is looked up as a partition start, so 4096 becomes partition 2; without an offset
    // just the disk is named. With two partitions, -1 gives 3, one past the last. The failures
    // have codes of their own: 3 for a partition that is no number, 5 for zero, 4 for a UUID one
    // character short, and 1 for a well-formed UUID that is on neither disk.
    const std::vector<Case> cases = {
        {"@VF" + uuid + ":4096\\dir", "2:2\\dir", 0},
        {"@VF" + uuid, "2", 0},
        {"@VF" + uuid + ":-1", "2:3", 0},
        {"@VF" + uuid + ":abc", "", 3},
        {"@VF" + uuid + ":0", "", 5},
        {"@VF" + uuid.substr(0, 35), "", 4},
        {"@VF01020304-0506-0708-090a-0b0c0d0e0f11", "", 1},
    };
    for (const Case& c : cases) {
        std::string out;
        LfoIdentifierStatus status;
        convertFingerprintIdentifier(c.text, out, status);
        EXPECT_EQ(status.getCode(), c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(out, c.out) << c.text;
        }
    }
    // The offsets are replaced in place by partition numbers counted from 1. 100 is no partition
    // start, so it stays and the result is false, yet the two before it are converted all the
    // same.
    std::int32_t offsets[3] = {2048, 4096, 100};
    EXPECT_FALSE(convertPartitionOffsetsToIndices(0, offsets, 3));
    EXPECT_EQ(offsets[0], 1);
    EXPECT_EQ(offsets[1], 2);
    EXPECT_EQ(offsets[2], 100);
}

// A fingerprint found away from its disk's preferred sector is copied there
// when that sector is free or already holds records (which it keeps); a
// sector holding anything else, the sector it was found in, or a disk
// without a preferred sector is left as it was.
TEST_F(IdentifierDisks, FingerprintIsCopiedToAFreePreferredSector)
{
    Uuid uuid{};
    ASSERT_TRUE(getUuid(kUuidText, uuid));
    std::vector<std::uint8_t> records(512, 0);
    {
        // This sector holds a record but no UUID, so a UUID found in it later must have come from
        // the copy.
        TaggedRecordBuffer buffer(records.data(), records.size());
        buffer.setRecord(TaggedRecordBuffer::kTagLastClone, "clone", 5);
        std::size_t length = 0;
        buffer.serialize(records.data(), length);
    }
    std::vector<std::uint8_t> bootCode(512, 0);
    // The bytes run from 0xEB to 0xFF and wrap to 0 at i = 21, which makes a sector that is
    // neither empty nor a set of records.
    for (std::size_t i = 0; i < 64; ++i)
        bootCode[i] = static_cast<std::uint8_t>(0xEB + i);
    struct Case {
        const char* what;
        int preferred;
        std::vector<std::uint8_t> before;
        bool copied;
    };
    // Each row's bytes go into sector 62, even where the preferred sector is 10 or 0; in those
    // rows sector 62 has to stay as written.
    const std::vector<Case> cases = {
        {"a free sector", 62, std::vector<std::uint8_t>(512, 0), true},
        {"a sector of records", 62, records, true},
        {"boot code", 62, bootCode, false},
        {"the sector it was found in", 10, std::vector<std::uint8_t>(512, 0), false},
        {"no preferred sector", 0, std::vector<std::uint8_t>(512, 0), false},
    };
    const std::vector<std::uint8_t> found = DiskTest::fileBytes(images_[1]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner block closes the stream, so the sector is in the image before the
            // conversion reads it.
            std::fstream file(images_[1], std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(62 * 512);
            file.write(reinterpret_cast<const char*>(c.before.data()), 512);
        }
        // The hook gets the disk number counted from 0, so disk 1 is the one printed as "2". It
        // holds a reference to the loop's row and is global, which is why it is reset right after
        // the call.
        fingerprintCopySectorSource() = [&](int disk) { return disk == 1 ? c.preferred : 0; };
        std::string out;
        LfoIdentifierStatus status;
        convertFingerprintIdentifier(std::string("@VF") + kUuidText, out, status);
        fingerprintCopySectorSource() = nullptr;
        EXPECT_EQ(status.getCode(), 0);
        EXPECT_EQ(out, "2");
        const std::vector<std::uint8_t> after = DiskTest::fileBytes(images_[1]);
        EXPECT_TRUE(std::equal(after.begin() + 10 * 512, after.begin() + 11 * 512, found.begin() + 10 * 512))
            << "the sector it was found in stays";
        const std::vector<std::uint8_t> sector(after.begin() + 62 * 512, after.begin() + 63 * 512);
        if (!c.copied) {
            EXPECT_EQ(sector, c.before);
            continue;
        }
        const TaggedRecordBuffer copy(sector.data(), sector.size());
        std::shared_ptr<std::uint8_t[]> data;
        std::uint32_t length = 0;
        ASSERT_TRUE(copy.findRecord(TaggedRecordBuffer::kTagDiskUuid, data, length));
        ASSERT_EQ(length, 16u);
        EXPECT_TRUE(std::equal(uuid.begin(), uuid.end(), data.get()));
        // The earlier record must survive in the row that had it and must not appear in the row
        // that began with zeros.
        EXPECT_EQ(copy.hasRecord(TaggedRecordBuffer::kTagLastClone), c.before == records);
    }
    // The copies changed the image on purpose, so the bytes TearDown compares with are taken anew.
    before_[1] = DiskTest::fileBytes(images_[1]);
}

TEST(IdentifierConversion, MatchDiskConsumesTheIdentifierAndRaisesSyntaxErrors)
{
    std::string out;
    LfoIdentifierStatus status;
    const std::string text = "@MATCHDISKc:/d\xC3\xA9/file|next";
    // The result is the number of bytes used, here 10 for the prefix and 11 for the path, as the
    // accented letter takes two. The path ends before the bar, which is left for the caller.
    const std::size_t consumed = convertMatchDiskIdentifier(text, out, status);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(out, "c:\\d\xC3\xA9\\file");
    EXPECT_EQ(text.substr(consumed), "|next");

    // Broken syntax throws, unlike a bad number or a missing volume, which are reported through
    // the status.
    EXPECT_ANY_THROW(convertMatchDiskIdentifier("@MATCHDISK<Volume=>/x", out, status));
}
