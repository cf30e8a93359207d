/*
 * Checks the on-disk form of a set of tagged records: eight magic bytes, records of a 6-byte head
 * and their data, and a 10-byte terminator that carries a CRC-32. The constructor parses whatever
 * the sector holds, setRecord and removeRecord change the records in memory, and serialize writes
 * them back and reports the length used. Most tests start from the image that sectorWithRecords
 * builds, then compare its bytes, damage it or read it back.
 */
#include "Filesystem/Fingerprint/TaggedRecordBuffer.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <vector>

using Tovra::Filesystem::TaggedRecordBuffer;

namespace {

// Gives an empty vector when the tag is absent, so callers can't tell a missing record from one of
// zero length.
std::vector<std::uint8_t> taggedRecordBufferBytesOf(const TaggedRecordBuffer& buffer, std::int32_t tag)
{
    std::shared_ptr<std::uint8_t[]> data;
    std::uint32_t length = 0;
    if (!buffer.findRecord(tag, data, length))
        return {};
    return std::vector<std::uint8_t>(data.get(), data.get() + length);
}

// A sector with records 1 and 4 written by the buffer, the rest 0xAB.
std::vector<std::uint8_t> sectorWithRecords(std::size_t& length)
{
    std::vector<std::uint8_t> sector(512, 0xAB);
    // The 0xAB bytes hold no valid records, so the buffer starts empty. The size given here also
    // bounds serialize, which receives only a pointer.
    TaggedRecordBuffer buffer(sector.data(), sector.size());
    const std::vector<std::uint8_t> clone(133, 0x11);
    const std::uint8_t uuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    buffer.setRecord(1, clone.data(), 133);
    buffer.setRecord(4, uuid, 16);
    buffer.serialize(sector.data(), length);
    return sector;
}

} // namespace

TEST(TaggedRecordBuffer, WritesTheSectorFormat)
{
    std::size_t length = 0;
    const std::vector<std::uint8_t> sector = sectorWithRecords(length);
    // 8 + 139 + 22 + 10 = 179 bytes, so the terminator starts at byte 169.
    ASSERT_EQ(length, 8u + (6 + 133) + (6 + 16) + 10);
    EXPECT_EQ(std::memcmp(sector.data(), TaggedRecordBuffer::kMagic, 8), 0);
    // tag 1 (32 bits), length 133 (16 bits)
    const std::uint8_t head[6] = {1, 0, 0, 0, 133, 0};
    EXPECT_EQ(std::memcmp(sector.data() + 8, head, 6), 0);
    const std::size_t terminator = length - 10;
    // Tag 0 ends the records; its length of 4 is the size of the checksum that follows.
    const std::uint8_t end[6] = {0, 0, 0, 0, 4, 0};
    EXPECT_EQ(std::memcmp(sector.data() + terminator, end, 6), 0);
    // The checksum covers the magic and the records, bytes 0 to 168, but not the terminator's own
    // tag and length.
    const auto crc = static_cast<std::uint32_t>(::crc32(0, sector.data(), static_cast<uInt>(terminator)));
    std::uint32_t stored = 0;
    std::memcpy(&stored, sector.data() + terminator + 6, 4);
    EXPECT_EQ(stored, crc);
    EXPECT_EQ(sector[length], 0xAB) << "bytes after the terminator are kept";
    EXPECT_EQ(sector[511], 0xAB);
}

TEST(TaggedRecordBuffer, ParseAndSerializeGiveTheSameBytes)
{
    std::size_t length = 0;
    const std::vector<std::uint8_t> sector = sectorWithRecords(length);
    TaggedRecordBuffer parsed(sector.data(), sector.size());
    ASSERT_TRUE(parsed.isValid());
    ASSERT_EQ(parsed.getRecords().size(), 2u);
    EXPECT_EQ(taggedRecordBufferBytesOf(parsed, 4)[15], 16);
    std::vector<std::uint8_t> again(512, 0);
    std::size_t againLength = 0;
    parsed.serialize(again.data(), againLength);
    ASSERT_EQ(againLength, length);
    // Only the first 179 bytes can match: behind them one sector holds 0xAB and the other zeros.
    EXPECT_TRUE(std::equal(sector.begin(), sector.begin() + static_cast<std::ptrdiff_t>(length), again.begin()));
}

TEST(TaggedRecordBuffer, DamagedImagesGiveNoRecords)
{
    std::size_t length = 0;
    const std::vector<std::uint8_t> good = sectorWithRecords(length);

    std::vector<std::vector<std::uint8_t>> bad;
    bad.emplace_back(512, 0);                                   // zeros
    bad.push_back(good);
    std::memset(bad.back().data() + length - 10, 0xFF, 10);     // no terminator: tag -1, no checksum
    bad.push_back(good);
    // Record 1's data starts at byte 14, so this changes only its content; the structure still
    // parses and just the checksum tells.
    bad.back()[20] ^= 0x40;                                     // a byte before the terminator changed
    bad.push_back(good);
    bad.back()[length - 1] ^= 1;                                // the stored checksum changed
    bad.emplace_back(good.begin(), good.begin() + 100);         // cut inside a record
    bad.emplace_back(good.begin(), good.begin() + 5);           // shorter than the magic
    // Parsing is all or nothing: even where record 1 itself is undamaged, none of the records may
    // be kept.
    for (std::size_t i = 0; i < bad.size(); ++i) {
        TaggedRecordBuffer buffer(bad[i].data(), bad[i].size());
        EXPECT_TRUE(buffer.getRecords().empty()) << "case " << i;
        EXPECT_FALSE(buffer.hasRecord(1)) << "case " << i;
        EXPECT_FALSE(buffer.isValid()) << "case " << i;
    }
    // Tag -1 ends the records as tag 0 does.
    std::vector<std::uint8_t> minusOne(good);
    // Only the four tag bytes change. The stored checksum stays valid because it doesn't cover the
    // terminator.
    std::memset(minusOne.data() + length - 10, 0xFF, 4);
    TaggedRecordBuffer ended(minusOne.data(), minusOne.size());
    EXPECT_EQ(ended.getRecords().size(), 2u);
}

TEST(TaggedRecordBuffer, SetReplaceAndRemove)
{
    std::vector<std::uint8_t> sector(512, 0);
    TaggedRecordBuffer buffer(sector.data(), sector.size());
    const std::uint8_t one[3] = {1, 1, 1};
    buffer.setRecord(1, one, 3);
    std::size_t length = 0;
    buffer.serialize(sector.data(), length);

    TaggedRecordBuffer parsed(sector.data(), sector.size());
    const std::uint8_t uuid[16] = {4};
    parsed.setRecord(4, uuid, 16);
    ASSERT_EQ(parsed.getRecords().size(), 2u);
    EXPECT_EQ(parsed.getRecords()[0].tag, 1) << "tag 1 stays in front";
    EXPECT_EQ(parsed.getRecords()[1].tag, 4);

    const std::uint8_t other[2] = {9, 9};
    // A replacement may differ in length: 3 bytes become 2, and the count stays at two because the
    // old record is not kept beside it.
    parsed.setRecord(1, other, 2);
    ASSERT_EQ(parsed.getRecords().size(), 2u);
    EXPECT_EQ(taggedRecordBufferBytesOf(parsed, 1), (std::vector<std::uint8_t>{9, 9}));

    parsed.removeRecord(1);
    EXPECT_FALSE(parsed.hasRecord(1));
    std::shared_ptr<std::uint8_t[]> data;
    // Starts at 7 so that the check below proves a failed search resets the length to 0.
    std::uint32_t found = 7;
    EXPECT_FALSE(parsed.findRecord(1, data, found));
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(data, nullptr);
}

TEST(TaggedRecordBuffer, RecordsTooLargeForTheSectorReadBackEmpty)
{
    std::vector<std::uint8_t> sector(512, 0x55);
    TaggedRecordBuffer buffer(sector.data(), sector.size());
    // 8 + 6 + 490 = 504 leaves 8 bytes for a 10-byte terminator. The cut image has no complete
    // checksum, so it reads back without records.
    const std::vector<std::uint8_t> large(490, 1);
    buffer.setRecord(1, large.data(), 490);
    std::size_t length = 0;
    buffer.serialize(sector.data(), length);
    EXPECT_EQ(length, 512u) << "cut at the sector's end";
    TaggedRecordBuffer parsed(sector.data(), sector.size());
    EXPECT_TRUE(parsed.getRecords().empty());
}
