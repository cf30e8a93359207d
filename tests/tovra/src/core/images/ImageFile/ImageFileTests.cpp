#include "Core/ByteOrder.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageFileMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/format/ImageLayout/ImageLayoutReader.h"
#include "tovra/src/core/images/ImageFile/PartitionIndex.h"
#include "tovra/src/core/images/ImageFile/ClonePointHeader.h"
#include "tovra/src/core/images/ImageFile/ImageCheck.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataPropertyIds.h"

#include "images/SpanFiles/HostVolumeFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>

namespace Tovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes sample(std::size_t n, unsigned seed)
{
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 3;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Half text-like, half noise, so every level has work to do.
        b[i] = (i / 512) % 2 ? static_cast<std::uint8_t>(x >> 16) : static_cast<std::uint8_t>("tovra image "[i % 12]);
    }
    return b;
}

struct Layout {
    std::uint64_t partitionHeader = 0;
    std::uint64_t firstRecord = 0;
    std::uint64_t firstCrc = 0;
    std::vector<Bytes> records;
};

class ImageFileTest : public Testing::HostVolumeFixture {
protected:
    // Header, drive data, eight boot tracks, two partitions of five records
    // with their CRCs, then the tail with one index record.
    Layout capture(int level, std::uint64_t split = 0, const std::function<void(ImageDriveRecord&)>& edit = {})
    {
        Layout layout;
        LfoDeviceCommand device;
        TovImage_11 image("host:IMAGE.TOV", device);
        image.setImageTimeStamp(5000);
        image.setInt("Tovra::FlagImplode", level);
        image.setBool("Tovra::FlagImageBoot", true);
        image.setBool("Tovra::checkCRC", true);
        if (split != 0) {
            image.setBool("Tovra::FlagSpanning", true);
            image.setBool("Tovra::HaveUserDefinedSplit", true);
            image.setUInt64("Tovra::SpanSplit", split);
        }
        ImageDriveRecord& record = image.getDriveRecord();
        record.reset();
        record.drive = 0x80;
        record.sectorsPerTrack = 4;
        record.heads = 2;
        record.totalSectors = 1000;
        record.partitions.resize(2);
        if (edit)
            edit(record);
        EXPECT_TRUE(image.DumpOpen(kOpenCreate));
        image.WriteDumpHeader(kHeaderImage);
        image.WriteDumpDriveData();
        image.writeBootTrack(record, [](std::uint64_t sector, std::uint32_t count, std::uint8_t* buffer) {
            for (std::uint32_t i = 0; i < count * 512; ++i)
                buffer[i] = static_cast<std::uint8_t>(sector + i / 7);
            return true;
        });
        for (int partition = 0; partition < 2; ++partition) {
            image.flushRecords();
            if (partition == 0)
                layout.partitionHeader = image.image().getPosition();
            // Each partition's place, as a capture keeps it.
            image.getDriveRecord().partitions[partition].startPosition = image.image().getPosition();
            image.WriteDumpHeader(kHeaderRawPartition);
            for (int r = 0; r < 5; ++r) {
                Bytes data = sample(4096 + 1000 * r, static_cast<unsigned>(10 * partition + r));
                image.flushRecords();
                if (partition == 0 && r == 0)
                    layout.firstRecord = image.image().getPosition();
                image.writeDataRecord(0x20, 1, data.data(), static_cast<std::uint16_t>(data.size()), true);
                if (partition == 0 && r == 0)
                    layout.firstCrc = image.image().getPosition() - kCrcRecordSize;
                layout.records.push_back(std::move(data));
            }
        }
        image.finishImage(index_.empty() ? terminatorIndex() : index_);
        image.DumpClose();
        return layout;
    }

    // An index record of the entries, deflated as a capture stores them.
    static Bytes indexRecord(std::uint8_t sub, std::uint32_t magic, const Bytes& entries)
    {
        tvCompressor compressor;
        std::uint16_t length = static_cast<std::uint16_t>(entries.size());
        const std::uint8_t* part = compressor.compressPart(3, entries.data(), length);
        Bytes index(kRecordHeadLength);
        encodeRecordHead({kIndexRecordType, sub, magic, static_cast<std::uint16_t>(length - 2)}, index.data());
        index.insert(index.end(), part + 2, part + length);
        return index;
    }

    // A FAT index entry of a file at an image position; the terminator
    // with size 0xFFFFFFFF.
    static Bytes fatEntry(std::uint64_t position, std::uint32_t size = 10, const char* name = "A.TXT")
    {
        Bytes e(18, 0);
        std::memcpy(e.data(), &size, 4);
        std::memcpy(e.data() + 4, &position, 8);
        if (size == 0xFFFFFFFFu)
            std::fill(e.begin() + 12, e.end(), 0xFF);
        e.insert(e.end(), name, name + std::strlen(name) + 1);
        return e;
    }

    // One partition's FAT index record that holds only its terminator.
    static Bytes terminatorIndex() { return indexRecord(0, RECORD_MAGIC, fatEntry(0, 0xFFFFFFFFu, "")); }

    Bytes index_;

    ImageCheckResult check()
    {
        resetImageHeaderState();
        LfoDeviceCommand device;
        TovImage_11 image("host:IMAGE.TOV", device);
        return CheckFileIntegrity(image);
    }

    // Reads every record back through a fresh image object.
    std::vector<Bytes> readBack()
    {
        resetImageHeaderState();
        LfoDeviceCommand device;
        TovImage_11 image("host:IMAGE.TOV", device);
        EXPECT_TRUE(image.DumpOpen(kOpenRead));
        const auto tracks = image.LoadBootTrack(512, 4);
        EXPECT_EQ(tracks.size(), 8u);
        std::vector<Bytes> records;
        RecordHead head;
        Bytes data;
        std::uint8_t header[kDumpHeaderSize];
        for (int partition = 0; partition < 2; ++partition) {
            EXPECT_FALSE(image.readDataRecord(head, data));
            EXPECT_EQ(image.image().tovRead(header, sizeof header), sizeof header);
            EXPECT_EQ(CheckDumpHeader(image, header, kHeaderRawPartition), 0);
            for (int r = 0; r < 5; ++r) {
                EXPECT_TRUE(image.readDataRecord(head, data));
                std::uint32_t crc = 0;
                EXPECT_TRUE(image.readCrcAfter(crc));
                records.push_back(data);
            }
        }
        return records;
    }

    void flip(const std::string& file, std::uint64_t offset)
    {
        Bytes bytes = fileBytes(file);
        ASSERT_LT(offset, bytes.size());
        bytes[offset] ^= 0x21;
        putFile(file, bytes);
    }
};

TEST_F(ImageFileTest, EveryLevelAndThePasswordRoundTrip)
{
    for (const char* password : {static_cast<const char*>(nullptr), "Secret"}) {
        for (int level : {0, 2, 3, 5, 10}) {
            PwdSetPassword(password, password != nullptr);
            const Layout layout = capture(level);
            EXPECT_EQ(readBack(), layout.records) << level;
            const ImageCheckResult result = check();
            EXPECT_TRUE(result.passed) << level << " " << result.message;
        }
    }
}

// What a restore reads before it writes: the partition's recorded place
// must hold its header inside the partitions' data, and the check leaves
// the image where it was, its boot tracks still to be read.
TEST_F(ImageFileTest, RestoreChecksThePartitionsPlaceAndHeaderBeforeWriting)
{
    const Layout layout = capture(0);
    const std::uint64_t size = fileBytes("IMAGE.TOV").size();
    const auto header = static_cast<std::int64_t>(layout.partitionHeader);
    struct Case {
        const char* what;
        std::int64_t start;
        std::int64_t end; // 0: kept
        int id;           // 0: passes
    };
    const Case cases[] = {
        {"as captured", header, 0, 0},
        {"read on from the one before", 0, 0, 0},
        {"not in the image", 1, 0, 0},
        {"negative", -512, 0, kBadRecordHead},
        {"inside the image header", 2, 0, kBadRecordHead},
        {"inside the drive data", 1024, 0, kBadRecordHead},
        {"past the image", static_cast<std::int64_t>(size) + 4096, 0, kBadRecordHead},
        {"huge", std::int64_t{1} << 62, 0, kBadRecordHead},
        {"inside the tail", static_cast<std::int64_t>(size) - 40, 0, kBadRecordHead},
        {"one byte off its header", header + 1, 0, kHeaderCorrupted},
        {"ending before its header ends", header, header + 100, kBadRecordHead},
        {"ending past the image", header, static_cast<std::int64_t>(size) * 2, kBadRecordHead},
    };
    for (const Case& c : cases) {
        resetImageHeaderState();
        LfoDeviceCommand device;
        TovImage_11 image("host:IMAGE.TOV", device);
        ASSERT_TRUE(image.DumpOpen(kOpenRead));
        ImagePartitionRecord& partition = image.getDriveRecord().partitions[0];
        partition.startPosition = c.start;
        if (c.end != 0)
            partition.endPosition = c.end;
        const std::uint64_t at = image.image().getPosition();
        try {
            checkImageBeforeRestore(image, {0, 5});
            EXPECT_EQ(c.id, 0) << c.what;
        } catch (const GError& e) {
            EXPECT_EQ(e.getId(), c.id) << c.what << ": " << e.getText();
        }
        EXPECT_EQ(image.image().getPosition(), at) << c.what;
        EXPECT_TRUE(image.getBool("Tovra::FlagImageBoot", false)) << c.what;
    }
    // Its header damaged: refused with the header's message, which the
    // restore of another partition does not read.
    flip("IMAGE.TOV", layout.partitionHeader + 0x4A);
    resetImageHeaderState();
    LfoDeviceCommand device;
    TovImage_11 image("host:IMAGE.TOV", device);
    ASSERT_TRUE(image.DumpOpen(kOpenRead));
    try {
        checkImageBeforeRestore(image, {0});
        ADD_FAILURE() << "a damaged partition header passed";
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), int(ERROR_UNKNOWN_IMAGE_FORMAT)) << e.getText();
    }
    EXPECT_NO_THROW(checkImageBeforeRestore(image, {1}));
    EXPECT_EQ(image.LoadBootTrack(512, 4).size(), 8u);
}

TEST_F(ImageFileTest, WrongPasswordIsRefused)
{
    PwdSetPassword("Secret", 1);
    capture(3);
    PwdSetPassword("Other", 1);
    resetImageHeaderState();
    LfoDeviceCommand device;
    TovImage_11 image("host:IMAGE.TOV", device);
    try {
        image.DumpOpen(kOpenRead);
        FAIL() << "opened with the wrong password";
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), int(ERROR_INCORRECT_PASSWORD_FOR_IMAGE_FILE));
    }
}

// A record marked for a later version is refused when the image opens; the
// ext driver's mark 1 is this version's own.
TEST_F(ImageFileTest, DriveRecordNeedingALaterVersionIsRefused)
{
    const std::optional<std::uint32_t> marks[] = {std::nullopt, 0u, 1u, 2u, 9u};
    for (const std::optional<std::uint32_t>& mark : marks) {
        SCOPED_TRACE(mark ? std::to_string(*mark) : "no mark");
        capture(0, 0, [&](ImageDriveRecord& record) {
            if (mark)
                record.extraProperties.set(Utilities::Property(PID_INCOMPATIBLE_IMAGE_VERSION, *mark));
        });
        resetImageHeaderState();
        LfoDeviceCommand device;
        TovImage_11 image("host:IMAGE.TOV", device);
        if (!mark || *mark <= 1) {
            EXPECT_TRUE(image.DumpOpen(kOpenRead));
            EXPECT_EQ(image.getDriveRecord().partitions.size(), 2u);
            continue;
        }
        try {
            image.DumpOpen(kOpenRead);
            ADD_FAILURE() << "opened";
        } catch (const GError& e) {
            EXPECT_EQ(e.getId(), int(ERROR_UNKNOWN_IMAGE_FORMAT));
            EXPECT_EQ(e.getType(), GError::Usage);
            EXPECT_NE(std::string(e.getText()).find("code " + std::to_string(*mark) + ": later Tovra version required"),
                      std::string::npos)
                << e.getText();
        }
    }
}

// The running system's volumes taken as a GPT disk read as MBR when the
// destination is asked to be MBR; automatic and other disks keep theirs.
TEST_F(ImageFileTest, OsVolumesGptRecordReadsAsMbrOnlyForAnMbrTarget)
{
    struct Case {
        std::uint32_t flags;
        std::uint32_t format;
        int target;
        std::uint32_t read;
    };
    const Case cases[] = {
        {2, 19, 13, 13}, {2 | 8, 19, 13, 13}, {2, 19, 1, 19},  {2, 19, 19, 19},
        {0, 19, 13, 19}, {8, 19, 13, 19},     {2, 13, 19, 13}, {2, 28, 13, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.format) + " " + std::to_string(c.target));
        capture(0, 0, [&](ImageDriveRecord& record) {
            record.flags = c.flags;
            record.diskFormat = c.format;
        });
        resetImageHeaderState();
        LfoDeviceCommand device;
        TovImage_11 image("host:IMAGE.TOV", device);
        image.setInt("Tovra::TargetDiskFormat", c.target);
        ASSERT_TRUE(image.DumpOpen(kOpenRead));
        EXPECT_EQ(image.getDriveRecord().diskFormat, c.read);
        EXPECT_EQ(image.getDriveRecord().flags, c.flags);
    }
}

TEST_F(ImageFileTest, OneFlippedByteFailsTheCheckWithItsMessage)
{
    const Layout layout = capture(0);
    const Bytes good = fileBytes("IMAGE.TOV");
    // An unspanned image: index, empty span table (10), end record.
    const std::uint64_t tailIndex = good.size() - kEndRecordSize - 10 - terminatorIndex().size();
    struct Case {
        const char* what;
        std::uint64_t offset;
        int id;
    };
    const Case cases[] = {
        {"image header", 0x34, kHeaderCorrupted},
        {"partition header", layout.partitionHeader + 0x4A, int(ERROR_UNKNOWN_IMAGE_FORMAT)},
        {"record", layout.firstRecord + kRecordHeadLength + 100, kBadRecordHead},
        {"record head", layout.firstRecord + 5, kBadRecordHead},
        {"CRC", layout.firstCrc + kRecordHeadLength + 1, kBadRecordHead},
        {"index", tailIndex, kBadRecordHead},
        {"end record", good.size() - 30, kBadEndRecord},
    };
    for (const Case& c : cases) {
        putFile("IMAGE.TOV", good);
        flip("IMAGE.TOV", c.offset);
        const ImageCheckResult result = check();
        EXPECT_FALSE(result.passed) << c.what;
        EXPECT_EQ(result.errorId, c.id) << c.what << ": " << result.message;
    }
    putFile("IMAGE.TOV", good);
    EXPECT_TRUE(check().passed);
}

// The index records and the span table are found sound or not: entries
// whole, ending in their terminator, at places inside the partitions' data
// in the order they were written; NTFS chunks that add up to their count;
// span entries from the newest file's start down to 0.
TEST_F(ImageFileTest, IndexRecordsAndTheSpanTableMustBeSound)
{
    const Layout layout = capture(0);
    const std::uint64_t first = layout.partitionHeader;
    const std::uint64_t second = layout.firstRecord + 100;
    const Bytes terminator = fatEntry(0, 0xFFFFFFFFu, "");
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    auto ntfs = [](std::uint32_t total, std::initializer_list<std::uint64_t> positions) {
        Bytes raw;
        for (std::uint64_t p : positions)
            raw.insert(raw.end(), reinterpret_cast<const std::uint8_t*>(&p),
                       reinterpret_cast<const std::uint8_t*>(&p) + 8);
        return indexRecord(kIndexSubNtfs, total, raw);
    };
    struct Case {
        const char* what;
        Bytes index;
        bool passes;
    };
    const Case cases[] = {
        {"files in order", indexRecord(0, RECORD_MAGIC, join({fatEntry(first), fatEntry(second), terminator})), true},
        {"a chain of two",
         join({indexRecord(1, RECORD_MAGIC, fatEntry(first)), indexRecord(0, RECORD_MAGIC, terminator)}), true},
        {"an NTFS table", join({ntfs(3, {second, 0, first}), terminatorIndex()}), true},
        {"out of order", indexRecord(0, RECORD_MAGIC, join({fatEntry(second), fatEntry(first), terminator})), false},
        {"inside the drive data", indexRecord(0, RECORD_MAGIC, join({fatEntry(600), terminator})), false},
        {"no terminator", indexRecord(0, RECORD_MAGIC, fatEntry(first)), false},
        {"a chain without its end", indexRecord(1, RECORD_MAGIC, join({fatEntry(first), terminator})), false},
        {"a cut entry", indexRecord(0, RECORD_MAGIC, join({fatEntry(first), terminator, Bytes(5, 1)})), false},
        {"NTFS entries short of the count", ntfs(4, {second, first}), false},
        {"an NTFS place past the data", ntfs(1, {1u << 30}), false},
    };
    for (const Case& c : cases) {
        index_ = c.index;
        capture(0);
        const ImageCheckResult result = check();
        EXPECT_EQ(result.passed, c.passes) << c.what << ": " << result.message;
        if (!c.passes) {
            EXPECT_EQ(result.errorId, kBadRecordHead) << c.what << ": " << result.message;
        }
    }
    // Deflated data with a changed byte.
    index_.clear();
    capture(0);
    Bytes bytes = fileBytes("IMAGE.TOV");
    bytes[bytes.size() - kEndRecordSize - 10 - 3] ^= 0x04;
    putFile("IMAGE.TOV", bytes);
    EXPECT_FALSE(check().passed);

    // A spanned image's table: its entries' starts out of order.
    capture(3, 8192);
    std::string last;
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMAGE%05d.tvs", i);
        if (!std::filesystem::exists(state_->root / name))
            break;
        last = name;
    }
    ASSERT_FALSE(last.empty());
    ASSERT_TRUE(check().passed);
    Bytes file = fileBytes(last);
    // The end record's first distance leads back to the table, in the same file.
    std::uint64_t distance = 0;
    std::memcpy(&distance, file.data() + file.size() - kEndRecordSize + kRecordHeadLength, 8);
    const std::uint64_t table = file.size() - kEndRecordSize - distance;
    ASSERT_EQ(file[table], kSpanTableRecordType);
    // The newest file's start: a high byte set puts it past the image.
    file[table + kRecordHeadLength + 6] ^= 0x01;
    putFile(last, file);
    const ImageCheckResult result = check();
    EXPECT_FALSE(result.passed);
    EXPECT_NE(result.message.find("Span table corrupted"), std::string::npos) << result.message;
}

// The drive data written last, at 512, says whether the image was cut
// into span files.
TEST_F(ImageFileTest, DriveDataSaysWhetherTheImageWasCut)
{
    for (const std::uint64_t split : {std::uint64_t{0}, std::uint64_t{8192}}) {
        SCOPED_TRACE(split);
        capture(3, split);
        resetImageHeaderState();
        LfoDeviceCommand device;
        TovImage_11 image("host:IMAGE.TOV", device);
        ASSERT_TRUE(image.DumpOpen(kOpenRead));
        EXPECT_EQ(image.getDriveRecord().spanned, split != 0);
        image.DumpClose();
    }
}

// The check opens the image itself: a file that is no image fails as
// such, one the device cannot open is named with the device's error.
TEST_F(ImageFileTest, CheckOfAFileThatIsNoImageOrCannotBeOpened)
{
    putFile("IMAGE.TOV", Bytes(300, 0));
    ImageCheckResult result = check();
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.errorId, int(ERROR_NOT_VALID_IMAGE_FILE)) << result.message;
    std::filesystem::remove(state_->root / "IMAGE.TOV");
    result = check();
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.errorId, int(ERROR_CANNOT_OPEN_DUMP_FILE)) << result.message;
    EXPECT_NE(result.message.find("IMAGE.TOV"), std::string::npos) << result.message;
}

TEST_F(ImageFileTest, SpannedImageChecksAndNamesItsFaults)
{
    capture(3, 8192);
    ASSERT_TRUE(std::filesystem::exists(state_->root / "IMAGE00002.tvs"));
    EXPECT_TRUE(check().passed) << check().message;

    // A flipped span value: the span is not taken as this image's.
    const Bytes span = fileBytes("IMAGE00002.tvs");
    flip("IMAGE00002.tvs", 4);
    ImageCheckResult result = check();
    EXPECT_FALSE(result.passed);
    EXPECT_NE(result.message.find("IMAGE00002.tvs"), std::string::npos) << result.message;
    LfoDeviceCommand device;
    EXPECT_EQ(CheckDumpFile(device, "host:IMAGE00002.tvs", 5002).errorId, int(ERROR_INVALID_ORDER_OF_SPAN_FILE));
    EXPECT_EQ(CheckDumpFile(device, "host:IMAGE00002.tvs", 50000).errorId, int(ERROR_FILE_NOT_IN_THIS_SPAN_SET));
    putFile("IMAGE00002.tvs", span);
    EXPECT_TRUE(CheckDumpFile(device, "host:IMAGE00002.tvs", 5002).passed);
    EXPECT_TRUE(CheckDumpFile(device, "host:IMAGE.TOV", 0).passed);
    EXPECT_EQ(CheckDumpFile(device, "host:IMAGE00001.tvs", 0).errorId, int(ERROR_NOT_VALID_IMAGE_FILE));

    // A missing span and a truncated last span are reported by name.
    std::filesystem::rename(state_->root / "IMAGE00002.tvs", state_->root / "moved.tvs");
    result = check();
    EXPECT_FALSE(result.passed);
    EXPECT_NE(result.message.find("IMAGE00002.tvs"), std::string::npos) << result.message;
    std::filesystem::rename(state_->root / "moved.tvs", state_->root / "IMAGE00002.tvs");

    auto spanName = [](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMAGE%05d.tvs", i);
        return std::string(name);
    };
    // Each file's header carries the image's next span value in turn.
    std::string last;
    for (int i = 1; std::filesystem::exists(state_->root / spanName(i)); ++i) {
        last = spanName(i);
        const Bytes header = fileBytes(last);
        ASSERT_GE(header.size(), 8u);
        EXPECT_EQ(Core::loadLittleEndian32(header.data() + 4), 5000u + static_cast<std::uint32_t>(i)) << last;
    }
    ASSERT_GT(last.size(), 0u);
    Bytes tail = fileBytes(last);
    tail.resize(tail.size() - 100);
    putFile(last, tail);
    result = check();
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.errorId, int(ERROR_SPAN_FILE_TRUNCATED)) << result.message;
    EXPECT_NE(result.message.find(last), std::string::npos) << result.message;

    // The last span gone altogether: both the file before it and the
    // missing one are named.
    std::filesystem::remove(state_->root / last);
    result = check();
    EXPECT_EQ(result.errorId, int(ERROR_SPAN_FILE_TRUNCATED)) << result.message;
    EXPECT_NE(result.message.find(last), std::string::npos) << result.message;
}

} // namespace
} // namespace Tovra
