/*
 * Checks the on-disk layout of image headers, span headers, CRC records and the image tail against
 * bytes put together by hand, then reads the same bytes back. Headers go through
 * encodeDumpHeader() and CheckDumpHeader(); the latter stores what it finds in a ClonePoint and in
 * the shared imageHeaderState(), which the base fixture resets around each test. The tail is found
 * from its last record, whose distances lead back to the other pieces. Damaged or unsuitable input
 * must raise a particular GError id.
 */
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/images/ImageFile/ClonePointHeader.h"
#include "tovra/src/core/format/ImageLayout/ImageFrameWriter.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/format/ImageLayout/ImageLayoutReader.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/base/TransferOptions.h"

#include "format/ImageLayout/ImageFileFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Adds two helpers to the base fixture: a header built without the encoder, so that the encoder
// can be tested against it, and a way to get an error's id as a value.
class ImageLayoutTest : public Testing::ImageFileFixture {
protected:
    // A header as the table describes it, built byte by byte.
    static Bytes goldenImageHeader(std::uint8_t type, std::uint8_t level, std::uint32_t stamp, std::uint32_t driveSize)
    {
        Bytes h(512, 0);
        h[0] = 0xFE;
        h[1] = 0xEF;
        h[2] = type;
        h[3] = level;
        // Copied in the host's byte order, which matches the low-byte-first file layout on a
        // little-endian machine.
        std::memcpy(&h[4], &stamp, 4);
        // Bytes that are 1 in a header encoded from otherwise default fields. A changed default in
        // DumpHeaderFields shows up as a mismatch here.
        for (std::size_t offset : {0x08, 0x09, 0x25, 0x2A, 0x2D, 0x2E, 0x2F, 0x30, 0x33, 0x38, 0x40, 0x41})
            h[offset] = 1;
        h[0x34] = 3;
        // Compressed blocks are scrambled with the password.
        h[0x36] = 1;
        std::memcpy(&h[0x42], &driveSize, 4);
        return h;
    }

    // Returns 0 when nothing was thrown, so an expected id has to be nonzero. Exceptions other
    // than GError pass through and fail the test.
    template <class F>
    static int errorIdOf(F&& f)
    {
        try {
            f();
        } catch (const GError& e) {
            return e.getId();
        }
        return 0;
    }
};

TEST_F(ImageLayoutTest, HeaderEncodingMatchesTheTable)
{
    DumpHeaderFields f;
    f.type = kHeaderImage;
    f.compression = 3;
    f.timeStamp = 0x11223344;
    f.driveSize = 0x1000;
    Bytes out(512);
    encodeDumpHeader(f, out.data());
    EXPECT_EQ(out, goldenImageHeader(1, 3, 0x11223344, 0x1000));
    EXPECT_TRUE(dumpHeaderSane(out.data()));

    // Partition headers never carry the drive-data size.
    f.type = kHeaderNtfsPartition;
    // driveSize is still 0x1000 and out still holds the first header. The zero at 0x42 therefore
    // shows both that the size is dropped for this type and that old bytes in the buffer are
    // overwritten.
    encodeDumpHeader(f, out.data());
    EXPECT_EQ(out, goldenImageHeader(4, 3, 0x11223344, 0));
}

TEST_F(ImageLayoutTest, ByteOfScrambledCompressedBlocksTellsOldImagesApart)
{
    ClonePoint point;
    // Byte 0x36 is written 1 and read back; an older image (0) or any other
    // value reads as compressed blocks in the clear and still passes.
    for (std::uint8_t value : {1, 0, 7}) {
        Bytes h = goldenImageHeader(1, 3, 9, 0x800);
        h[kScrambledCompressedOffset] = value;
        ASSERT_EQ(CheckDumpHeader(point, h.data(), kHeaderImage), 0) << int(value);
        // The flag is checked in two places: the state CheckDumpHeader() leaves behind, and the
        // direct read from the header bytes.
        EXPECT_EQ(imageHeaderState().scrambledCompressed, value == 1) << int(value);
        EXPECT_EQ(scrambledCompressedBlocks(h.data()), value == 1);
    }
}

TEST_F(ImageLayoutTest, LongDescriptionIsCutAt255BytesWithoutNul)
{
    DumpHeaderFields f;
    // The text starts at 0xFF. Cut to 255 characters, its last one is at 0xFF + 254 = 0x1FD, and
    // 0x1FE stays 0.
    f.description = std::string(300, 'd');
    Bytes out(512);
    encodeDumpHeader(f, out.data());
    EXPECT_EQ(out[0x35], 1);
    EXPECT_EQ(out[0xFF + 254], 'd');
    EXPECT_EQ(out[0x1FE], 0);
    EXPECT_EQ(decodeDumpHeader(out.data()).description, std::string(255, 'd'));

    // Encoded over the long text in the same buffer; none of the old letters may follow the short
    // one when it is decoded.
    f.description = "short";
    encodeDumpHeader(f, out.data());
    EXPECT_EQ(decodeDumpHeader(out.data()).description, "short");
}

TEST_F(ImageLayoutTest, SanityCheckRangesRefuseBeforeTheMagic)
{
    struct Case {
        std::size_t offset;
        std::uint8_t value;
        bool sane;
    };
    // Each case changes one byte of a header that is otherwise sane. Offset 0x03 is accepted up to
    // 18, while 0x02 and 0x34 refuse values below others they accept, so a plain upper limit would
    // not do for them. Bytes 0x36 and 0x39 accept 7 as well.
    const Case cases[] = {
        {0x03, 18, true}, {0x03, 19, false}, {0x02, 9, true},  {0x02, 6, false}, {0x0A, 2, false},
        {0x34, 10, true}, {0x34, 4, false},  {0x3D, 2, true},  {0x3D, 3, false}, {0x41, 2, false},
        {0x36, 7, true},  {0x39, 7, true},   {0x00, 0xFF, false},
    };
    for (const Case& c : cases) {
        Bytes h = goldenImageHeader(1, 0, 0, 0);
        h[c.offset] = c.value;
        EXPECT_EQ(dumpHeaderSane(h.data()), c.sane) << "offset " << c.offset << " value " << int(c.value);
    }
    // The limit itself is still allowed; one more is refused.
    Bytes h = goldenImageHeader(1, 0, 0, kMaxDriveDataSize);
    EXPECT_TRUE(dumpHeaderSane(h.data()));
    h = goldenImageHeader(1, 0, 0, kMaxDriveDataSize + 1);
    EXPECT_FALSE(dumpHeaderSane(h.data()));

    ClonePoint point;
    // Two things are wrong at once, the level 19 and the first magic byte. The expected id is the
    // one for a value out of range.
    h = goldenImageHeader(1, 19, 0, 0);
    h[0] = 0;
    EXPECT_EQ(errorIdOf([&] { CheckDumpHeader(point, h.data(), 1); }), kHeaderCorrupted);
}

TEST_F(ImageLayoutTest, CheckTakesTheHeaderIntoThePoint)
{
    ClonePoint point;
    point.setName("D:\\images\\pck00001.dat");
    Bytes h = goldenImageHeader(1, 5, 77, 0x1400);
    // goldenImageHeader() leaves these three bytes 0. At 0x0A the value 1 is in range, 2 is not.
    h[0x0A] = 1;
    h[0x2B] = 1;
    h[0x2C] = 1;
    ASSERT_EQ(CheckDumpHeader(point, h.data(), 1), 0);
    // The defaults passed to the getters differ from the expected values, so a setting that was
    // not stored fails the test too.
    EXPECT_EQ(point.getInt("Tovra::FlagExplode", -1), 5);
    EXPECT_TRUE(point.getBool("Tovra::FlagImageAll", false));
    EXPECT_TRUE(point.getBool("Tovra::FlagImageBoot", false));
    EXPECT_TRUE(point.getBool("Tovra::FlagNoFingerPrint", false));
    EXPECT_EQ(point.getInt("Tovra::FlagMBR", 0), 76);
    EXPECT_EQ(point.getUInt64("Tovra::DriveSize", 0), 0x1400u);
    EXPECT_EQ(point.getUInt64("Tovra::ImageTimeStamp", 0), 77u);
    EXPECT_TRUE(point.getBool("Tovra::isAutoName", false));
    // The time stamp goes to the shared header state as well as to the point.
    EXPECT_EQ(imageHeaderState().expectedSpanValue, 77u);
}

TEST_F(ImageLayoutTest, CheckErrorsInTheirOrder)
{
    ClonePoint point;
    // A type 4 header where type 1 is expected.
    Bytes h = goldenImageHeader(4, 0, 0, 0);
    EXPECT_EQ(errorIdOf([&] { CheckDumpHeader(point, h.data(), 1); }), kHeaderCorrupted);

    // A raw partition where FAT is expected goes to the raw driver.
    h = goldenImageHeader(2, 7, 0, 0);
    // This case is reported by the return value 1, not by an exception.
    EXPECT_EQ(CheckDumpHeader(point, h.data(), 3), 1);
    // Still the default, so the return came before the header's level 7 was stored in the point.
    EXPECT_EQ(point.getInt("Tovra::FlagExplode", -1), -1);

    h = goldenImageHeader(1, 1, 0, 0);
    EXPECT_EQ(errorIdOf([&] { CheckDumpHeader(point, h.data(), 1); }), int(ERROR_IMAGE_UNSUPPORTED));

    h = goldenImageHeader(1, 0, 0, 0);
    // A nonzero byte in the area from 0x4A is refused, and the message gives its index there: 0x4A
    // + 17 leads to "code 17".
    h[0x4A + 17] = 1;
    try {
        CheckDumpHeader(point, h.data(), 1);
        FAIL();
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), int(ERROR_UNKNOWN_IMAGE_FORMAT));
        EXPECT_NE(e.getText().find("code 17"), std::string::npos) << e.getText();
    }

    // A point of its own, because the transfer option set here would stay for other checks. The
    // value 1 at 0x3D is within the sane range; it is the combination with this option that is
    // refused.
    ClonePoint raw;
    raw.setTransferOption(OPTION_FILE_TO_PART);
    h = goldenImageHeader(1, 0, 0, 0);
    h[0x3D] = 1;
    EXPECT_EQ(errorIdOf([&] { CheckDumpHeader(raw, h.data(), 1); }),
              int(ERROR_RAW_IMAGE_INCOMPATIBLE_WITH_PARTITION_OPERATIONS));
}

TEST_F(ImageLayoutTest, ShownNamesLoseUserInformation)
{
    // The scheme is matched in any letter case and kept as written. User information ends at the
    // last @ before the path, so "a@b@host" leaves "host", while an @ in the path or in a local
    // file name stays.
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:pw@host/a.TOV", "http://host/a.TOV"},
        {"HTTPS://user:pw@host:8080/dir/a.TOV", "HTTPS://host:8080/dir/a.TOV"},
        {"hTtP://host/a@b.TOV", "hTtP://host/a@b.TOV"},
        {"C:\\images\\me@home.TOV", "C:\\images\\me@home.TOV"},
        {"https://a@b@host/x", "https://host/x"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(displayImageName(name), shown);
}

TEST_F(ImageLayoutTest, SpanHeaderAndFrameRecords)
{
    Bytes span(512);
    encodeSpanHeader({3, 101, 0x123456789ull}, span.data());
    Bytes golden(512, 0);
    golden[0] = 0xFE;
    golden[1] = 0xEF;
    golden[2] = 9;
    golden[3] = 3;
    golden[4] = 101;
    // The start position, low byte first. Its fifth byte, 0x01, is the part above 32 bits.
    const std::uint8_t pos[] = {0x89, 0x67, 0x45, 0x23, 0x01};
    std::memcpy(&golden[8], pos, sizeof pos);
    EXPECT_EQ(span, golden);
    SpanHeaderFields back;
    // With false the position is read as 32 bits and the top byte is lost: 0x123456789 becomes
    // 0x23456789. With true it comes back whole.
    ASSERT_TRUE(decodeSpanHeader(span.data(), false, back));
    EXPECT_EQ(back.startPosition, 0x23456789u);
    ASSERT_TRUE(decodeSpanHeader(span.data(), true, back));
    EXPECT_EQ(back.startPosition, 0x123456789u);

    Bytes crc(30);
    buildCrcRecord(kCrcSubBootTrack, 0xA1B2C3D4, crc.data(), ImageKey{});
    // A ten-byte head with data length 20, then the CRC twice, low byte first, and twelve zero
    // bytes: 10 + 4 + 4 + 12 = 30.
    const Bytes crcGolden = {3, 6, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 20, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0xD4,
                             0xC3, 0xB2, 0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(crc, crcGolden);
    std::uint32_t value = 0;
    ASSERT_TRUE(readCrcRecord(crc.data(), value, ImageKey{}));
    EXPECT_EQ(value, 0xA1B2C3D4u);

    // Scrambled with the password and read back with it.
    PwdSetPassword("secret", 1);
    buildCrcRecord(kCrcSubRawBlock, 0x01020304, crc.data(), currentImageKey());
    // Unscrambled, this byte would be 0x04, the low byte of the CRC.
    EXPECT_NE(crc[10], 0x04);
    ASSERT_TRUE(readCrcRecord(crc.data(), value, currentImageKey()));
    EXPECT_EQ(value, 0x01020304u);
}

TEST_F(ImageLayoutTest, SpanTableTooLargeIsLeftOut)
{
    EXPECT_EQ(buildSpanTableRecord({}).size(), 10u);
    // An entry takes 8 bytes, the name and its NUL: 200 * (8 + 200 + 1) = 41800 bytes. An empty
    // result means that no table is written, unlike the ten-byte head for an empty list.
    std::vector<SpanTableEntry> entries(200, SpanTableEntry{0, std::string(200, 'n')});
    EXPECT_TRUE(buildSpanTableRecord(entries).empty());

    MemoryImageSink sink;
    // Puts the tail at 600, because at position 512 writeImageTail() writes nothing, as the next
    // test shows.
    Bytes pad(600, 0);
    sink.write(pad.data(), pad.size());
    writeImageTail(sink, Bytes(512, 1), Bytes(), entries);
    MemoryImageSource source(sink.bytes().data(), sink.bytes().size());
    ImageTail tail = findImageTail(source);
    EXPECT_FALSE(tail.hasSpanTable);
    // The other pieces are still found without the table; the drive-data copy begins where the
    // tail was started.
    EXPECT_EQ(tail.driveDataCopy, 600u);
}

TEST_F(ImageLayoutTest, NoTailBeforePosition512)
{
    MemoryImageSink sink;
    Bytes header(512, 0);
    sink.write(header.data(), header.size());
    writeImageTail(sink, Bytes(512, 1), Bytes(), {});
    EXPECT_EQ(sink.bytes().size(), 512u);
}

// A synthetic capture: image header, drive data, eight boot tracks with
// their CRCs, two partitions of records, the drive-data copy, the index, the
// span table and the end record, laid out by hand from the tables.
TEST_F(ImageLayoutTest, SyntheticCaptureMatchesGoldenBytesAndIsFoundAgain)
{
    const Bytes driveData(1024, 0x5A);
    // golden is put together from plain bytes while sink goes through the writers. Every piece has
    // to be added to both, in the same order.
    Bytes golden = goldenImageHeader(1, 0, 0x55AA, 1024);
    golden.insert(golden.end(), driveData.begin(), driveData.end());
    MemoryImageSink sink;
    DumpHeaderFields image;
    image.timeStamp = 0x55AA;
    image.driveSize = 1024;
    writeDumpHeader(sink, image);
    sink.write(driveData.data(), driveData.size());

    for (std::uint8_t track = 0; track < kBootTrackCount; ++track) {
        Bytes rec = {6, 8, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 0x00, 0x02};
        // The data bytes are the track number, so swapped tracks would not compare equal.
        rec.resize(10 + 512, track);
        golden.insert(golden.end(), rec.begin(), rec.end());
        const Bytes crc = {3, 6, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 20, 0};
        golden.insert(golden.end(), crc.begin(), crc.end());
        golden.resize(golden.size() + 20, 0);

        RecordHead head{kBootTrackRecordType, kBootTrackCount, RECORD_MAGIC, 512};
        std::uint8_t h[10];
        encodeRecordHead(head, h);
        sink.write(h, 10);
        Bytes data(512, track);
        sink.write(data.data(), data.size());
        writeCrcRecord(sink, kCrcSubBootTrack, 0, ImageKey{});
    }

    std::vector<std::uint64_t> partitionStarts;
    for (std::uint8_t type : {kHeaderFatPartition, kHeaderRawPartition}) {
        // Taken before the header is written, so it is the position of the header itself.
        partitionStarts.push_back(sink.getPosition());
        Bytes header = goldenImageHeader(type, 0, 0x55AA, 0);
        golden.insert(golden.end(), header.begin(), header.end());
        DumpHeaderFields part;
        part.type = type;
        part.timeStamp = 0x55AA;
        writeDumpHeader(sink, part);
        const Bytes rec = {0x20, 0, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 4, 0, 1, 2, 3, 4};
        golden.insert(golden.end(), rec.begin(), rec.end());
        sink.write(rec.data(), rec.size());
        // A CRC record between partitions, skipped by the header reader.
        const Bytes crc = {3, 7, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 20, 0};
        golden.insert(golden.end(), crc.begin(), crc.end());
        golden.resize(golden.size() + 20, 0);
        writeCrcRecord(sink, kCrcSubRawBlock, 0, ImageKey{});
    }

    const std::uint64_t d = golden.size();
    golden.insert(golden.end(), driveData.begin(), driveData.end());
    const std::uint64_t e = golden.size();
    const Bytes index = {5, 1, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 0, 0};
    golden.insert(golden.end(), index.begin(), index.end());
    const std::uint64_t f = golden.size();
    // One entry: start 0, then "img.TVRAIMG" and its NUL: 8 + 12 = 20 bytes.
    Bytes table = {36, 0, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (char c : std::string("img.TVRAIMG"))
        table.push_back(static_cast<std::uint8_t>(c));
    table.push_back(0);
    golden.insert(golden.end(), table.begin(), table.end());
    const std::uint64_t end = golden.size();
    Bytes endRecord = {35, 0, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 24, 0};
    // Distances run back from the start of the end record, in the order span table, drive-data
    // copy, index, eight bytes each and low byte first. Here they are 10 + 20 = 30 for the table,
    // 40 with the ten-byte index before it, and 40 + 1024 = 1064 for the copy.
    for (std::uint64_t distance : {end - f, end - d, end - e})
        for (int i = 0; i < 8; ++i)
            endRecord.push_back(static_cast<std::uint8_t>(distance >> (8 * i)));
    golden.insert(golden.end(), endRecord.begin(), endRecord.end());

    writeImageTail(sink, driveData, index, {{0, "img.TVRAIMG"}});
    // Sizes first, so that a missing or extra piece stops the test before the long comparison.
    ASSERT_EQ(sink.bytes().size(), golden.size());
    EXPECT_EQ(sink.bytes(), golden);

    MemoryImageSource source(sink.bytes().data(), sink.bytes().size());
    ImageTail tail = findImageTail(source);
    EXPECT_EQ(tail.driveDataCopy, d);
    EXPECT_EQ(tail.index, e);
    ASSERT_TRUE(tail.hasSpanTable);
    EXPECT_EQ(tail.spanTable, f);
    ASSERT_EQ(tail.spans.size(), 1u);
    EXPECT_EQ(tail.spans[0].name, "img.TVRAIMG");
    EXPECT_EQ(driveDataSizeOf(sink.bytes().data()), 1024u);

    ClonePoint point;
    ASSERT_EQ(CheckDumpHeader(point, sink.bytes().data(), 1), 0);
    std::uint8_t header[512];
    // The second partition's header is found behind the first one's CRC record.
    std::uint64_t firstEnd = readPartitionHeader(source, partitionStarts[0], header);
    EXPECT_EQ(header[2], kHeaderFatPartition);
    // firstEnd is just behind the first header; 14 more bytes skip the record of 10 + 4. That
    // lands on the CRC record, which the reader passes over to reach the second header.
    readPartitionHeader(source, firstEnd + 14, header);
    EXPECT_EQ(header[2], kHeaderRawPartition);
}

TEST_F(ImageLayoutTest, DamagedTailIsImageCorruption)
{
    MemoryImageSink sink;
    Bytes pad(600, 0);
    sink.write(pad.data(), pad.size());
    writeImageTail(sink, Bytes(512, 1), Bytes(), {});
    const Bytes good = sink.bytes();
    // The end record takes the last 34 bytes. The flips hit its type byte (34), its magic (30) and
    // a high byte of the distance to the drive-data copy (10). The one at 44 hits the type byte of
    // the empty span table before it.
    for (std::size_t flip : {good.size() - 34, good.size() - 30, good.size() - 10, good.size() - 44}) {
        Bytes bad = good;
        bad[flip] ^= 0x80;
        MemoryImageSource source(bad.data(), bad.size());
        EXPECT_EQ(errorIdOf([&] { findImageTail(source); }), kBadEndRecord) << flip;
    }
    // Longer than the 34 bytes of an end record, but all zero, so no such record is there.
    Bytes shortImage(100, 0);
    MemoryImageSource source(shortImage.data(), shortImage.size());
    EXPECT_EQ(errorIdOf([&] { findImageTail(source); }), kBadEndRecord);
}

} // namespace
} // namespace Tovra
