#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"

#include "CodecFixture.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordWriter.h"
#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace Tovra {
namespace {

using Testing::CodecFixture;
using Testing::mixedData;

using Bytes = std::vector<std::uint8_t>;

class ImageRecordReaderTest : public CodecFixture {
protected:
    static ImageKey keyOf(const char* password)
    {
        PwdSetPassword(password, password != nullptr ? 1 : 0);
        const ImageKey key = currentImageKey();
        PwdSetPassword(nullptr, 0);
        return key;
    }

    // A byte stream read from the front, as the drivers' images are.
    struct Stream {
        Bytes bytes;
        std::size_t at = 0;
        ImageRecordReader::ReadBytes reader()
        {
            return [this](std::uint8_t* out, std::size_t count) {
                if (count > bytes.size() - at)
                    throw std::out_of_range("past the stream");
                std::memcpy(out, bytes.data() + at, count);
                at += count;
            };
        }
    };
};

// What the writer makes the reader gives back, record and part, at every
// kind of level and with or without a key; the part's length word stays
// readable and the record's head keeps its type.
TEST_F(ImageRecordReaderTest, WrittenRecordsAndPartsReadBackUnderTheirKey)
{
    const Bytes data = mixedData(kRecordDataRoom, 5);
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        const ImageKey key = keyOf(password);
        EXPECT_EQ(key.scrambled, password != nullptr);
        for (int level : {kLevelNone, kLevelLzw3, kLevelZlibFirst, kLevelZlibLast}) {
            SCOPED_TRACE(testing::Message() << "level " << level << (password ? " with a key" : ""));
            ImageRecordWriter writer(key, level);
            ImageRecordReader reader(key, level);

            Bytes record(kRecordBufferSize);
            record[0] = 0x20;
            std::memcpy(record.data() + kRecordHeadLength, data.data(), data.size());
            const std::size_t length = writer.encodeRecord(record.data(), static_cast<std::uint16_t>(data.size()));
            EXPECT_EQ(length, kRecordHeadLength + recordLength(record.data()));
            if (key.scrambled || level != kLevelNone) {
                EXPECT_NE(std::memcmp(record.data() + kRecordHeadLength, data.data(), 64), 0);
            }
            ASSERT_EQ(reader.decodeRecord(record.data()), data.size());
            EXPECT_EQ(record[0], 0x20);
            EXPECT_EQ(Bytes(record.begin() + kRecordHeadLength, record.begin() + kRecordHeadLength + data.size()),
                      data);

            if (level == kLevelNone)
                continue;
            std::uint16_t partLength = static_cast<std::uint16_t>(data.size());
            const std::uint8_t* part = writer.encodePart(data.data(), partLength, true);
            Stream stream{Bytes(part, part + partLength)};
            EXPECT_EQ(stream.bytes[0] | stream.bytes[1] << 8, partLength);
            std::uint16_t stored = 0;
            ASSERT_TRUE(reader.readPart(stream.reader(), TRANSFER_SIZE, stored));
            EXPECT_EQ(stored, partLength);
            EXPECT_EQ(stream.at, stream.bytes.size());
            Bytes out(TRANSFER_SIZE);
            ASSERT_EQ(reader.decodePart(out.data(), true), data.size());
            out.resize(data.size());
            EXPECT_EQ(out, data);
        }
    }
    // Data scrambled under one key is not the data under another.
    Bytes record(kRecordBufferSize);
    std::memcpy(record.data() + kRecordHeadLength, data.data(), 512);
    ImageRecordWriter(keyOf("secret"), kLevelNone).encodeRecord(record.data(), 512);
    ImageRecordReader(keyOf("other"), kLevelNone).decodeRecord(record.data());
    EXPECT_NE(Bytes(record.begin() + kRecordHeadLength, record.begin() + kRecordHeadLength + 512),
              Bytes(data.begin(), data.begin() + 512));
}

// A length word that cannot be a part's reads nothing more; the caller
// raises its own error with the word.
TEST_F(ImageRecordReaderTest, APartLengthThatDoesNotFitReadsNothingMore)
{
    struct Case {
        std::uint16_t word;
        std::uint32_t room;
        bool taken;
    };
    const Case cases[] = {
        {0, TRANSFER_SIZE, false},
        {1, TRANSFER_SIZE, false},
        {2, TRANSFER_SIZE, true},
        {TRANSFER_SIZE + 2, TRANSFER_SIZE, true},
        {TRANSFER_SIZE + 3, TRANSFER_SIZE, false},
        // Never more than the part buffer, whatever room the caller gives.
        {COPY_BUFFER_SIZE + 3, 0xFFFF, false},
        {0xFFFF, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Stream stream{Bytes(0x10002, 0)};
        stream.bytes[0] = static_cast<std::uint8_t>(c.word);
        stream.bytes[1] = static_cast<std::uint8_t>(c.word >> 8);
        ImageRecordReader reader(ImageKey{}, kLevelZlibFirst);
        std::uint16_t stored = 0;
        EXPECT_EQ(reader.readPart(stream.reader(), c.room, stored), c.taken);
        EXPECT_EQ(stored, c.word);
        EXPECT_EQ(stream.at, c.taken ? c.word : 2u);
    }
}

// A block longer than the part buffer is the codec's corruption error, and
// unscrambling it first never reaches past the buffer.
TEST_F(ImageRecordReaderTest, ABlockLongerThanThePartBufferIsCorruption)
{
    ImageRecordReader reader(keyOf("secret"), kLevelZlibFirst);
    Bytes out(TRANSFER_SIZE);
    try {
        reader.decodePart(out.data(), static_cast<std::uint16_t>(COPY_BUFFER_SIZE + 1), true);
        ADD_FAILURE() << "no error";
    } catch (const GError& error) {
        EXPECT_EQ(error.getId(), kDecompressCorruption);
    }
}

// A CRC record's data: the CRC twice, scrambled; copies that differ are refused.
TEST_F(ImageRecordReaderTest, CrcRecordDataCarriesTheCrcTwice)
{
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        SCOPED_TRACE(password ? "with a key" : "without a key");
        const ImageKey key = keyOf(password);
        std::uint8_t data[kCrcRecordDataSize];
        ImageRecordWriter(key, kLevelNone).crcRecordData(0xA1B2C3D4, data);
        EXPECT_EQ(data[0] == 0xD4, !key.scrambled);
        const ImageRecordReader reader(key, kLevelNone);
        std::uint32_t crc = 0;
        ASSERT_TRUE(reader.crcRecordData(data, crc));
        EXPECT_EQ(crc, 0xA1B2C3D4u);
        data[5] ^= 0x40;
        EXPECT_FALSE(reader.crcRecordData(data, crc));
    }
}

} // namespace
} // namespace Tovra
