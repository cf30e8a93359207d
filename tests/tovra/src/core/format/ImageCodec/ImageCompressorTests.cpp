#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"

#include "CodecFixture.h"
#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Tovra {
namespace {

using Testing::CodecFixture;
using Testing::mixedData;
using Testing::randomData;

class ImageCompressor : public CodecFixture {
protected:
    // A record buffer holding a head and the data.
    static std::vector<std::uint8_t> record(const std::vector<std::uint8_t>& data)
    {
        std::vector<std::uint8_t> buffer(kRecordBufferSize);
        const std::uint8_t head[10] = {7, 1, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 0, 0};
        std::memcpy(buffer.data(), head, 10);
        if (!data.empty())
            std::memcpy(buffer.data() + 10, data.data(), data.size());
        setRecordLength(buffer.data(), static_cast<std::uint16_t>(data.size()));
        return buffer;
    }

    static GError errorOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const GError& error) {
            return error;
        }
        ADD_FAILURE() << "no error";
        return GError(0, 0, "", true);
    }
};

// zlib's own inflate reads every block of levels 3 to 10; the level of the
// first call of a compressor stays.
TEST_F(ImageCompressor, EveryLevelRoundTripsAndZlibReadsTheBlocks)
{
    // A whole record holds at most 32,988 bytes after its head; a part 33,000.
    const std::vector<std::uint8_t> data = mixedData(kRecordDataRoom, 21);
    const std::uint8_t zlibLevelByte[] = {0x01, 0x5E, 0x5E, 0x5E, 0x5E, 0x9C, 0xDA, 0xDA};
    for (int level = kLevelLzw3; level <= kLevelZlibLast; ++level) {
        tvCompressor compressor;
        std::vector<std::uint8_t> buffer = record(data);
        const std::uint16_t n = compressor.compressRecord(level, buffer.data(), static_cast<std::uint16_t>(data.size()));
        EXPECT_LT(n, data.size() / 2) << level;
        EXPECT_EQ(compressor.getImplodeLevel(), level);
        EXPECT_EQ(compressor.getCompressionBufferSize(), COPY_BUFFER_SIZE);
        if (level >= kLevelZlibFirst) {
            EXPECT_EQ(buffer[10], 0x78) << level;
            EXPECT_EQ(buffer[11], zlibLevelByte[level - 3]) << level;
            std::vector<std::uint8_t> inflated(TRANSFER_SIZE);
            uLongf length = static_cast<uLongf>(inflated.size());
            ASSERT_EQ(::uncompress(inflated.data(), &length, buffer.data() + 10, n), Z_OK) << level;
            inflated.resize(length);
            EXPECT_EQ(inflated, data) << level;
        }
        setRecordLength(buffer.data(), n);
        EXPECT_EQ(compressor.uncompressRecord(level, buffer.data()), data.size()) << level;
        EXPECT_EQ(recordLength(buffer.data()), data.size());
        EXPECT_EQ(std::memcmp(buffer.data() + 10, data.data(), data.size()), 0) << level;

        // The part form: u16 (n + 2), then the block.
        std::uint16_t length = static_cast<std::uint16_t>(data.size());
        const std::uint8_t* part = compressor.compressPart(level, data.data(), length);
        EXPECT_EQ(part[0] | part[1] << 8, length);
        std::vector<std::uint8_t> block(part + 2, part + length);
        std::memcpy(compressor.getCopyBuffer(), block.data(), block.size());
        std::vector<std::uint8_t> out(TRANSFER_SIZE);
        EXPECT_EQ(compressor.uncompressPart(level, out.data(), static_cast<std::uint16_t>(block.size())),
                  data.size());
        out.resize(data.size());
        EXPECT_EQ(out, data) << level;
    }

    tvCompressor compressor;
    std::vector<std::uint8_t> buffer = record(data);
    compressor.compressRecord(9, buffer.data(), static_cast<std::uint16_t>(data.size()));
    buffer = record(data);
    compressor.compressRecord(3, buffer.data(), static_cast<std::uint16_t>(data.size()));
    EXPECT_EQ(buffer[11], 0xDA); // still zlib level 7
}

TEST_F(ImageCompressor, IncompressibleRecordsOverrunTheTransferBuffer)
{
    const std::vector<std::uint8_t> noise = randomData(TRANSFER_SIZE, 4);
    for (int level : {2, 3, 10}) {
        tvCompressor compressor;
        std::vector<std::uint8_t> buffer = record(noise);
        const GError error = errorOf([&] { compressor.compressRecord(level, buffer.data(), TRANSFER_SIZE); });
        EXPECT_EQ(error.getType(), GError::Internal) << level;
        EXPECT_EQ(error.getId(), kCompressionOverrun) << level;
        EXPECT_NE(error.getText().find("33000 bytes compressed to"), std::string::npos) << error.getText();
        // A part has the room.
        std::uint16_t length = TRANSFER_SIZE;
        compressor.compressPart(level, noise.data(), length);
        EXPECT_GT(length, TRANSFER_SIZE);
    }
}

// A corrupt block never passes as good data: with nobody to say "go on" it
// ends the operation; when the run goes on it is counted and the operation
// still fails at its end, and the setting stays as it was.
TEST_F(ImageCompressor, DecompressionErrors)
{
    const std::vector<std::uint8_t> data = mixedData(20000, 8);
    for (int level : {2, 5}) {
        for (bool batch : {false, true}) {
            resetDecompressionErrors();
            legacyRunFlags().batch = batch;
            tvCompressor compressor;
            std::vector<std::uint8_t> buffer = record(data);
            std::uint16_t n = compressor.compressRecord(level, buffer.data(), 20000);
            buffer[10 + n / 2] ^= 0x5A;
            buffer[10 + 1] ^= 0x20; // LZW3: a flag other than 0 and 1 fails for sure
            if (level == 2)
                buffer[10] = 7;
            setRecordLength(buffer.data(), n);
            const GError error = errorOf([&] { compressor.uncompressRecord(level, buffer.data()); });
            EXPECT_EQ(error.getType(), GError::ImageCorrupt);
            EXPECT_EQ(error.getId(), kDecompressionError);
            EXPECT_EQ(decompressionErrors().count, 1u);
        }
    }
    legacyRunFlags().batch = false;

    // The user went on after the question: later errors show the message,
    // the operation's end fails.
    resetDecompressionErrors();
    decompressionErrors().continued = true;
    tvCompressor compressor;
    std::vector<std::uint8_t> buffer = record(data);
    std::uint16_t n = compressor.compressRecord(4, buffer.data(), 20000);
    std::vector<std::uint8_t> damaged = buffer;
    for (int i = 0; i < 64; ++i)
        damaged[10 + 100 + i] ^= 0xFF;
    for (int time = 0; time < 2; ++time) {
        std::vector<std::uint8_t> copy = damaged;
        setRecordLength(copy.data(), n);
        EXPECT_LE(compressor.uncompressRecord(4, copy.data()), kRecordDataRoom);
    }
    EXPECT_EQ(decompressionErrors().count, 2u);
    EXPECT_FALSE(settings().getBool("Tovra::isCRCDirty", false));
    GError error = errorOf([] { checkDecompressionErrors(); });
    EXPECT_EQ(error.getType(), GError::ImageCorrupt);
    EXPECT_EQ(error.getId(), kDecompressionError);

    // "Tovra::isCRCDirty": only the message, and the end still fails.
    resetDecompressionErrors();
    settings().setBool("Tovra::isCRCDirty", true);
    setRecordLength(damaged.data(), n);
    compressor.uncompressRecord(4, damaged.data());
    EXPECT_EQ(decompressionErrors().count, 1u);
    EXPECT_THROW(checkDecompressionErrors(), GError);
    resetDecompressionErrors();
    EXPECT_NO_THROW(checkDecompressionErrors());
}

TEST_F(ImageCompressor, LengthsFromTheImageAreCheckedFirst)
{
    tvCompressor compressor;
    std::vector<std::uint8_t> buffer = record({});
    setRecordLength(buffer.data(), 65535);
    GError error = errorOf([&] { compressor.uncompressRecord(3, buffer.data()); });
    EXPECT_EQ(error.getType(), GError::ImageCorrupt);
    EXPECT_EQ(error.getId(), kDecompressionOverrun);
    std::vector<std::uint8_t> out(TRANSFER_SIZE);
    error = errorOf([&] { compressor.uncompressPart(3, out.data(), 65535); });
    EXPECT_EQ(error.getId(), kDecompressCorruption);
    // Levels neither codec reads.
    for (int level : {1, 11, 18}) {
        setRecordLength(buffer.data(), 10);
        error = errorOf([&] { compressor.uncompressRecord(level, buffer.data()); });
        EXPECT_EQ(error.getType(), GError::ImageCorrupt) << level;
        error = errorOf([&] { compressor.compressRecord(level, buffer.data(), 10); });
        EXPECT_EQ(error.getType(), GError::Internal) << level;
    }
    // A stored LZW3 block that decodes longer than a record holds.
    std::vector<std::uint8_t> big = record({});
    big[10] = 1;
    setRecordLength(big.data(), 4 + 32989);
    error = errorOf([&] { compressor.uncompressRecord(2, big.data()); });
    EXPECT_EQ(error.getId(), kDecompressionOverrun);
}

} // namespace
} // namespace Tovra
