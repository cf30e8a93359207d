/*
 * Compresses sample data with one clone point and expands it with another, in both the record form
 * and the part form, then checks that a level set on a source point is seen by its sink. Each
 * point brings its own record buffer, compressor and copy buffer, and the bytes pass from writer
 * to reader by plain copies. The reader therefore depends only on those bytes, the length stored
 * with them and its own level setting.
 */
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"

#include "format/ImageLayout/ImageFileFixture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <vector>

namespace Tovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Repeats a pattern of 300 bytes: 150 of readable text that packs well, then 150 of mixed values
// that do not. The text has 12 characters, so i % 12 never reaches its terminator. The same n
// always gives the same bytes.
Bytes sample(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i % 300) < 150 ? "record data "[i % 12] : (i * 2654435761u) >> 13);
    return b;
}

using ClonePointCompression = Testing::ImageFileFixture;

TEST_F(ClonePointCompression, RecordsAndPartsRoundTripAtThePointsLevels)
{
    const Bytes data = sample(20000);
    for (int level : {2, 3, 9, 10}) {
        ClonePoint writer;
        ClonePoint reader;
        writer.setInt("Tovra::FlagImplode", level);
        // The reader's level is the header's, never the writer's.
        writer.setInt("Tovra::FlagExplode", 0);
        // Each point holds both settings, and the round trip works only if the reader's explode
        // level equals the writer's implode level.
        reader.setInt("Tovra::FlagExplode", level);
        // The copy buffer does not exist until the first compression, which brings it to
        // COPY_BUFFER_SIZE.
        EXPECT_EQ(writer.getCompressionBufferSize(), 0u);

        std::uint8_t* record = writer.getRecordBuffer();
        std::memset(record, 0, kRecordHeadLength);
        std::memcpy(record + kRecordHeadLength, data.data(), data.size());
        const std::uint16_t n = tvCompress(writer.getCompressor(), writer.getInt("Tovra::FlagImplode", 0), record,
                                            static_cast<std::uint16_t>(data.size()));
        EXPECT_LT(n, data.size()) << level;
        EXPECT_EQ(writer.getCompressionBufferSize(), COPY_BUFFER_SIZE);
        // The compressed length must be in the head before the record is copied, since
        // tvUnCompress is given no length and afterwards leaves the expanded one there.
        setRecordLength(record, n);
        if (level >= kLevelZlibFirst) {
            // One complete zlib stream per record.
            Bytes plain(data.size());
            uLongf length = plain.size();
            ASSERT_EQ(uncompress(plain.data(), &length, record + kRecordHeadLength, n), Z_OK);
            EXPECT_EQ(plain, data);
        }

        std::memcpy(reader.getRecordBuffer(), record, kRecordHeadLength + n);
        EXPECT_EQ(tvUnCompress(reader.getCompressor(), reader.getInt("Tovra::FlagExplode", 0), reader.getRecordBuffer()), data.size()) << level;
        EXPECT_EQ(recordLength(reader.getRecordBuffer()), data.size());
        EXPECT_EQ(Bytes(reader.getRecordBuffer() + kRecordHeadLength,
                        reader.getRecordBuffer() + kRecordHeadLength + data.size()),
                  data);

        // The part form: the u16 counts itself, the reader reads the block
        // into the copy buffer.
        std::uint16_t length = static_cast<std::uint16_t>(data.size());
        // length goes in as the plain size and comes back as the size of the whole part, including
        // the two count bytes, which hold it low byte first.
        const std::uint8_t* part = tvCompressPart(writer.getCompressor(), writer.getInt("Tovra::FlagImplode", 0),
                                                   data.data(), length);
        ASSERT_EQ(part[0] | (part[1] << 8), length);
        std::uint8_t* in = compressionCopyBuffer(reader);
        ASSERT_NE(in, nullptr);
        std::memcpy(in, part + 2, length - 2u);
        // The output gets room for a full transfer and is cut to the real size only after the
        // expansion.
        Bytes out(TRANSFER_SIZE);
        EXPECT_EQ(tvUnCompressPart(reader.getCompressor(), reader.getInt("Tovra::FlagExplode", 0), out.data(),
                                   static_cast<std::uint16_t>(length - 2)),
                  data.size());
        out.resize(data.size());
        EXPECT_EQ(out, data) << level;
    }
}

TEST_F(ClonePointCompression, LevelComesThroughTheLinkedSettings)
{
    ClonePoint source;
    ClonePoint image;
    source.setSink(&image);
    // The value is set on the source after linking and read through the image, which has no level
    // of its own.
    source.setInt("Tovra::FlagImplode", 3);
    EXPECT_EQ(image.getInt("Tovra::FlagImplode", 0), 3);
    const Bytes data = sample(4000);
    std::memcpy(image.getRecordBuffer() + kRecordHeadLength, data.data(), data.size());
    const std::uint16_t n = tvCompress(image.getCompressor(), image.getInt("Tovra::FlagImplode", 0),
                                          image.getRecordBuffer(), static_cast<std::uint16_t>(data.size()));
    // A zlib stream's header, not LZW3's flag word.
    EXPECT_EQ(image.getRecordBuffer()[kRecordHeadLength], 0x78);
    EXPECT_LT(n, data.size());
}

} // namespace
} // namespace Tovra
