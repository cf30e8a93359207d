/*
 * Checks a stream stored as a chain of segments inside a raw image that other data shares. The
 * tests write through InterleavedStream, append foreign bytes between writes, then compare both
 * the raw bytes and what a second stream reads back. In the raw layout a 10-byte stream header
 * (marker, length) is followed by segments, each with an 18-byte header (marker, length, link)
 * before its data. Writer, reader and foreign data share one adapter and its position, so the
 * adapter is put at the stream's start before a reader is opened.
 */
#include "Core/ByteOrder.h"
#include "TovraImageFile/ImageFileNTFSPartition/Streams/BinaryAdapterStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/Streams/InterleavedStream.h"
#include "Utilities/Properties/BinaryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using namespace Tovra;

// A raw stream in memory with the image's other data written between the
// stream's pieces.
struct Raw {
    // Declared before the adapter, which is built on it; members are constructed in this order.
    Utilities::BinaryStreamMemory memory{128};
    BinaryAdapterStream adapter{memory};

    // Leaves the adapter at the raw end, so a stream under test can't rely on finding the position
    // where it left it.
    void appendOther(std::size_t n, std::uint8_t fill)
    {
        adapter.fseek(0, AbstractStream::kFromEnd);
        std::vector<std::uint8_t> other(n, fill);
        adapter.fwrite(other.data(), static_cast<std::int64_t>(n));
    }
    const std::uint8_t* at(std::int64_t position) const { return memory.getBuffer() + position; }
};

// Steps of 7 modulo 256 repeat only after 256 bytes, so data read from a slightly wrong place
// doesn't match.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

TEST(InterleavedStream, ManySegmentsBetweenOtherDataReadBackWhole)
{
    for (std::int32_t segmentSize : {0, 1024}) {
        Raw raw;
        raw.appendOther(100, 0xAA);
        raw.adapter.fseek(100, AbstractStream::kFromStart);
        const std::vector<std::uint8_t> content = pattern(10000, 3);
        {
            // The stream is gone before the raw bytes are checked and a reader is opened on them.
            InterleavedStream stream(raw.adapter, segmentSize);
            std::size_t written = 0;
            for (std::size_t piece : {1u, 700u, 1500u, 33u, 4000u, 3766u}) {
                ASSERT_EQ(stream.fwrite(content.data() + written, static_cast<std::int64_t>(piece)),
                          static_cast<std::int64_t>(piece));
                written += piece;
                // Foreign data now sits behind the piece, so the next write can't simply lengthen
                // the last segment.
                raw.appendOther(50, 0xBB);
            }
            EXPECT_EQ(stream.flength(), 10000);
            if (segmentSize == 0) {
                // One stream header, six segment headers for the six pieces, and the content: 10 +
                // 108 + 10000 = 10118.
                EXPECT_EQ(stream.getSizeInImage(), 10 + 6 * 18 + 10000);
            }
        }
        // The header holds the length; the last segment's header ends the chain.
        EXPECT_EQ(Tovra::Core::loadLittleEndian16(raw.at(100)), 0xF00Du);
        EXPECT_EQ(Tovra::Core::loadLittleEndian64(raw.at(102)), 10000u);

        raw.adapter.fseek(100, AbstractStream::kFromStart);
        // Opened with size 0 in both rounds: reading doesn't depend on the segment size used for
        // writing.
        InterleavedStream reader(raw.adapter, 0);
        std::vector<std::uint8_t> back(10000);
        EXPECT_EQ(reader.fread(back.data(), 10000), 10000);
        EXPECT_EQ(back, content) << segmentSize;
        EXPECT_EQ(reader.ftell(), 10000);
        // Goes back from the end into the middle of the chain. With segment size 0 the fifth piece
        // covers 2234 to 6233, so this is its byte 2087.
        ASSERT_TRUE(reader.fseek(4321, AbstractStream::kFromStart));
        std::uint8_t byte = 0;
        EXPECT_EQ(reader.fread(&byte, 1), 1);
        EXPECT_EQ(byte, content[4321]);
        // A seek past the end reports failure but still moves the position, and a read there
        // yields nothing.
        EXPECT_FALSE(reader.fseek(10001, AbstractStream::kFromStart));
        EXPECT_EQ(reader.ftell(), 10001);
        EXPECT_EQ(reader.fread(&byte, 1), 0);
    }
}

TEST(InterleavedStream, WritingAtTheRawEndOnlyLengthensTheLastSegment)
{
    Raw raw;
    {
        InterleavedStream stream(raw.adapter, 0);
        const std::vector<std::uint8_t> content = pattern(300, 1);
        stream.fwrite(content.data(), 100);
        stream.fwrite(content.data() + 100, 200);
        EXPECT_EQ(stream.getSizeInImage(), 10 + 18 + 300);
    }
    // Both writes share one segment: 10 + 18 + 300 bytes. Its length field at 12 has grown to 300,
    // and the zero link at 20 ends the chain.
    EXPECT_EQ(raw.memory.size(), 328u);
    EXPECT_EQ(Tovra::Core::loadLittleEndian16(raw.at(10)), 0xF00Eu);
    EXPECT_EQ(Tovra::Core::loadLittleEndian64(raw.at(12)), 300u);
    EXPECT_EQ(Tovra::Core::loadLittleEndian64(raw.at(20)), 0u);
}

TEST(InterleavedStream, DamagedChainsEndTheReadableData)
{
    Raw raw;
    {
        InterleavedStream stream(raw.adapter, 0);
        const std::vector<std::uint8_t> content = pattern(200, 9);
        stream.fwrite(content.data(), 100);
        raw.appendOther(40, 0xCC);
        stream.fwrite(content.data() + 100, 100);
    }
    // The second segment's marker overwritten: only the first segment reads.
    const std::int64_t secondHeader = 28 + 100 + 40;
    // Offset 168 is the low byte of the second marker, 0x0E, so clearing it breaks the marker
    // while the data behind it stays intact.
    raw.memory.getBuffer()[secondHeader] = 0;
    raw.adapter.fseek(0, AbstractStream::kFromStart);
    InterleavedStream reader(raw.adapter, 0);
    std::vector<std::uint8_t> back(200);
    EXPECT_EQ(reader.fread(back.data(), 200), 100);

    // A chain pointing back at itself is refused rather than followed.
    Raw loop;
    {
        InterleavedStream stream(loop.adapter, 0);
        std::uint8_t one = 1;
        stream.fwrite(&one, 1);
        loop.appendOther(5, 0);
        stream.fwrite(&one, 1);
    }
    // The first segment's link: its header starts at 10, and marker and length take 10 bytes.
    std::uint8_t* next = loop.memory.getBuffer() + 20;
    // 0x1c is 28, where the first segment's own data begins (10 + 18).
    std::memcpy(next, "\x1c\0\0\0\0\0\0\0", 8);
    loop.adapter.fseek(0, AbstractStream::kFromStart);
    InterleavedStream looping(loop.adapter, 0);
    std::uint8_t two[2];
    // The first byte is still delivered; the damage shows as a short read.
    EXPECT_EQ(looping.fread(two, 2), 1);

    // No stream header at all.
    Raw empty;
    empty.appendOther(64, 0);
    empty.adapter.fseek(0, AbstractStream::kFromStart);
    InterleavedStream none(empty.adapter, 0);
    // A missing header gives -1, which sets it apart from an empty stream's length of 0.
    EXPECT_EQ(none.flength(), -1);
    EXPECT_FALSE(none.fseek(0, AbstractStream::kFromStart));
}

TEST(InterleavedStream, EmptyStreamReadsNothing)
{
    Raw raw;
    // A stream header of length 0, then one segment header; the bytes not listed are zero, so its
    // length and link are zero too.
    const std::uint8_t bytes[28] = {0x0D, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0E, 0xF0};
    raw.adapter.fwrite(bytes, 28);
    raw.adapter.fseek(0, AbstractStream::kFromStart);
    InterleavedStream stream(raw.adapter, 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.fread(&byte, 1), 0);
    EXPECT_EQ(stream.flength(), 0);
}

TEST(InterleavedStream, TruncateShortensTheStream)
{
    Raw raw;
    InterleavedStream stream(raw.adapter, 16);
    const std::vector<std::uint8_t> content = pattern(64, 5);
    stream.fwrite(content.data(), 64);
    stream.ftruncate(20);
    EXPECT_EQ(stream.flength(), 20);
    // The stream is still in scope here, so it is closed explicitly before the raw headers are
    // checked.
    stream.fclose();
    EXPECT_EQ(Tovra::Core::loadLittleEndian64(raw.at(2)), 20u);
    // All 20 bytes lie in the first segment, so the size of 16 given above is no upper limit for a
    // segment.
    EXPECT_EQ(Tovra::Core::loadLittleEndian64(raw.at(12)), 20u);
}

} // namespace
