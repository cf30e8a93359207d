#include "tovra/src/core/format/ImageCodec/ParallelRecordCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"

#include "CodecFixture.h"
#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Tovra {
namespace {

using Testing::CodecFixture;
using Testing::mixedData;
using Testing::randomData;

class ParallelRecordCompressorTest : public CodecFixture {
protected:
    void SetUp() override
    {
        CodecFixture::SetUp();
        std::mt19937 random(17);
        for (int i = 0; i < 60; ++i) {
            const std::size_t n = i % 7 == 0 ? random() % 600 : kRecordDataRoom - random() % 4000;
            std::vector<std::uint8_t> record(kRecordHeadSize);
            record[0] = static_cast<std::uint8_t>(7 + i % 3);
            const std::vector<std::uint8_t> data = mixedData(n, static_cast<unsigned>(i));
            record.insert(record.end(), data.begin(), data.end());
            records.push_back(record);
        }
    }

    // The image stream the compressor writes for the records.
    std::vector<std::uint8_t> image(int level, unsigned workers)
    {
        std::vector<std::uint8_t> out;
        ParallelRecordCompressor compressor(
            level, currentImageKey(),
            [&](const std::uint8_t* r, std::size_t length) { out.insert(out.end(), r, r + length); },
            workers);
        for (const auto& record : records)
            compressor.submit(record.data(), static_cast<std::uint16_t>(record.size() - kRecordHeadSize));
        compressor.finish();
        return out;
    }

    std::vector<std::vector<std::uint8_t>> records;
};

// Byte for byte the one-thread image, for every level, with and without a
// password; and every record reads back.
TEST_F(ParallelRecordCompressorTest, ImageIsTheOneThreadImage)
{
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        PwdSetPassword(password, password != nullptr ? 1 : 0);
        for (int level : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
            const std::vector<std::uint8_t> single = image(level, 1);
            for (unsigned workers : {3u, 8u})
                ASSERT_EQ(image(level, workers), single) << level << " " << workers << " " << (password != nullptr);

            ImageRecordReader reader(currentImageKey(), level);
            std::size_t at = 0;
            for (const auto& record : records) {
                std::vector<std::uint8_t> buffer(kRecordBufferSize);
                const std::uint16_t length = recordLength(single.data() + at);
                ASSERT_LE(at + kRecordHeadSize + length, single.size());
                std::memcpy(buffer.data(), single.data() + at, kRecordHeadSize + length);
                EXPECT_EQ(buffer[0], record[0]);
                reader.decodeRecord(buffer.data());
                ASSERT_EQ(recordLength(buffer.data()), record.size() - kRecordHeadSize) << level;
                EXPECT_EQ(std::memcmp(buffer.data() + kRecordHeadSize, record.data() + kRecordHeadSize,
                                      record.size() - kRecordHeadSize),
                          0);
                at += kRecordHeadSize + length;
            }
            EXPECT_EQ(at, single.size());
        }
    }
}

// The first failing record stops the image after the records before it.
TEST_F(ParallelRecordCompressorTest, FirstErrorInOrder)
{
    std::vector<std::uint8_t> noise(kRecordHeadSize);
    const std::vector<std::uint8_t> data = randomData(kRecordDataRoom, 2);
    noise.insert(noise.end(), data.begin(), data.end());
    records[20] = noise;
    records[40] = noise;
    for (unsigned workers : {1u, 4u}) {
        std::size_t handed = 0;
        try {
            ParallelRecordCompressor compressor(
                3, ImageKey{}, [&](const std::uint8_t*, std::size_t) { ++handed; }, workers);
            for (const auto& record : records)
                compressor.submit(record.data(), static_cast<std::uint16_t>(record.size() - kRecordHeadSize));
            compressor.finish();
            ADD_FAILURE() << "no error";
        } catch (const GError& error) {
            EXPECT_EQ(error.getId(), kCompressionOverrun);
        }
        EXPECT_EQ(handed, 20u) << workers;
    }
    // Dropped unfinished work: the destructor just stops the workers.
    {
        ParallelRecordCompressor compressor(5, ImageKey{}, [](const std::uint8_t*, std::size_t) {}, 4);
        for (int i = 0; i < 6; ++i)
            compressor.submit(records[1].data(), static_cast<std::uint16_t>(records[1].size() - kRecordHeadSize));
    }
}

} // namespace
} // namespace Tovra
