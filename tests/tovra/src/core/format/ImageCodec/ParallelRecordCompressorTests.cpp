/*
 * Compresses the same fixed input with one worker and with several, and requires identical bytes,
 * unit lengths and mark positions. Two fixtures build that input in SetUp, one as whole records,
 * the other as a mix of parts, raw bytes and marks. The password has to be set before a compressor
 * or writer is built, since the helpers take the key from currentImageKey() at that moment. The
 * output belongs to the test and grows through the write callback, so it is compared after
 * finish(). Further tests cover failing records and writes, the running CRC and the core count.
 */
#include "tovra/src/core/format/ImageCodec/ParallelRecordCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordWriter.h"
#include "tovra/src/core/format/ImageCodec/StreamCrc32.h"

#include "CodecFixture.h"
#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include <sched.h>
#include <zlib.h>

namespace Tovra {
namespace {

using Testing::CodecFixture;
using Testing::mixedData;
using Testing::randomData;

// Sixty records from fixed seeds, so repeated calls of image() compress the same input and their
// results can be compared directly.
class ParallelRecordCompressorTest : public CodecFixture {
protected:
    void SetUp() override
    {
        CodecFixture::SetUp();
        std::mt19937 random(17);
        for (int i = 0; i < 60; ++i) {
            // Every seventh record is short, 0 to 599 bytes; the others lie within 3999 bytes of
            // kRecordDataRoom. Short and nearly full records thus take very different times to
            // compress, which gives workers a chance to finish out of order.
            const std::size_t n = i % 7 == 0 ? random() % 600 : kRecordDataRoom - random() % 4000;
            // The head is zero except for its type byte. Its length field is not filled in here;
            // submit() gets the length as an argument.
            std::vector<std::uint8_t> record(kRecordHeadLength);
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
        // The callback appends to out, which is declared first and so outlives the compressor and
        // its workers.
        ParallelRecordCompressor compressor(
            level, currentImageKey(),
            [&](const std::uint8_t* r, std::size_t length) { out.insert(out.end(), r, r + length); },
            workers);
        // The pointer is to the head, but the length counts the data behind it without the head.
        for (const auto& record : records)
            compressor.submit(record.data(), static_cast<std::uint16_t>(record.size() - kRecordHeadLength));
        // Records may still be with the workers after the last submit(), so out is complete once
        // finish() has returned.
        compressor.finish();
        return out;
    }

    std::vector<std::vector<std::uint8_t>> records;
};

// Byte for byte the one-thread image, for every level, with and without a
// password; and every record reads back.
TEST_F(ParallelRecordCompressorTest, ImageIsTheOneThreadImage)
{
    // The cast is needed: a bare nullptr has a type of its own, and the list could not be deduced
    // together with "secret".
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        PwdSetPassword(password, password != nullptr ? 1 : 0);
        // Level 1 is left out; the layout tests expect a header with that level to be refused as
        // unsupported.
        for (int level : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
            const std::vector<std::uint8_t> single = image(level, 1);
            for (unsigned workers : {3u, 8u})
                ASSERT_EQ(image(level, workers), single) << level << " " << workers << " " << (password != nullptr);

            // The reader needs the key and level the image was written with, and one reader takes
            // the records in stream order.
            ImageRecordReader reader(currentImageKey(), level);
            std::size_t at = 0;
            for (const auto& record : records) {
                // decodeRecord() works in place, so the record is copied out of the image into a
                // buffer with room for the decoded data, which can be longer than the stored data.
                std::vector<std::uint8_t> buffer(kRecordBufferSize);
                const std::uint16_t length = recordLength(single.data() + at);
                // Stops the test before memcpy could read past the image when a length field is
                // wrong.
                ASSERT_LE(at + kRecordHeadLength + length, single.size());
                std::memcpy(buffer.data(), single.data() + at, kRecordHeadLength + length);
                EXPECT_EQ(buffer[0], record[0]);
                reader.decodeRecord(buffer.data());
                // The same length field now holds the decoded length; length above still holds the
                // stored one and is what moves at forward.
                ASSERT_EQ(recordLength(buffer.data()), record.size() - kRecordHeadLength) << level;
                EXPECT_EQ(std::memcmp(buffer.data() + kRecordHeadLength, record.data() + kRecordHeadLength,
                                      record.size() - kRecordHeadLength),
                          0);
                at += kRecordHeadLength + length;
            }
            // Nothing may follow the last record.
            EXPECT_EQ(at, single.size());
        }
    }
}

// The first failing record stops the image after the records before it.
TEST_F(ParallelRecordCompressorTest, FirstErrorInOrder)
{
    // Random bytes filling the whole data room cannot shrink, so at level 3 this record is
    // expected to end in kCompressionOverrun.
    std::vector<std::uint8_t> noise(kRecordHeadLength);
    const std::vector<std::uint8_t> data = randomData(kRecordDataRoom, 2);
    noise.insert(noise.end(), data.begin(), data.end());
    // Both failing records raise the same id, so the id cannot tell which one stopped the image.
    // The count of handed records does: 0 to 19 make 20, while a stop at record 40 would let more
    // through.
    records[20] = noise;
    records[40] = noise;
    for (unsigned workers : {1u, 4u}) {
        std::size_t handed = 0;
        try {
            // The compressor lives inside the try block, so it is destroyed before the handler
            // runs and handed can no longer change when it is compared. The error may come out of
            // a later submit() or out of finish(); either is accepted.
            ParallelRecordCompressor compressor(
                3, ImageKey{}, [&](const std::uint8_t*, std::size_t) { ++handed; }, workers);
            for (const auto& record : records)
                compressor.submit(record.data(), static_cast<std::uint16_t>(record.size() - kRecordHeadLength));
            compressor.finish();
            ADD_FAILURE() << "no error";
        } catch (const GError& error) {
            EXPECT_EQ(error.getId(), kCompressionOverrun);
        }
        EXPECT_EQ(handed, 20u) << workers;
    }
    // Dropped unfinished work: the destructor just stops the workers.
    {
        // No finish() here: the scope ends with up to six records still waiting or in work, and
        // the test passes if the destructor returns.
        ParallelRecordCompressor compressor(5, ImageKey{}, [](const std::uint8_t*, std::size_t) {}, 4);
        for (int i = 0; i < 6; ++i)
            compressor.submit(records[1].data(), static_cast<std::uint16_t>(records[1].size() - kRecordHeadLength));
    }
}

// A stream of parts, bytes as they are and marks, as the NTFS stream
// writes it: parts of every size (small ones stay on the calling thread),
// marks where a record's index position is taken.
class ParallelUnitTest : public CodecFixture {
protected:
    enum class Kind { Part, Raw, Mark };
    // One step of the stream. A mark gets bytes from SetUp too, but they are not used.
    struct Unit {
        Kind kind;
        std::vector<std::uint8_t> bytes;
    };

    void SetUp() override
    {
        CodecFixture::SetUp();
        std::mt19937 random(29);
        // Sizes on and next to boundaries, such as 1024 and 1025. Every fifth unit takes a random
        // length from 0 to 33000 instead.
        const std::size_t sizes[] = {10, 16, 1024, 1025, 4096, 32768, 33000};
        for (int i = 0; i < 120; ++i) {
            const std::size_t n = i % 5 == 4 ? random() % 33001 : sizes[random() % std::size(sizes)];
            // The mark test comes first, so unit 58, which fits both 58 % 11 == 3 and 58 % 7 == 2,
            // is a mark. Units 3, 14, 25 and so on to 113 make 11 marks among the 120.
            const Kind kind = i % 11 == 3 ? Kind::Mark : (i % 7 == 2 ? Kind::Raw : Kind::Part);
            units.push_back({kind, i % 3 == 0 ? randomData(n, i) : mixedData(n, static_cast<unsigned>(i))});
        }
    }

    // What came out: the bytes, the length of each unit as it was handed over, and the stream size
    // at each mark. The lengths reveal units that were merged or split although the bytes agree.
    struct Stream {
        std::vector<std::uint8_t> bytes;
        std::vector<std::size_t> lengths;
        std::vector<std::size_t> marks;
    };

    // The stream as one thread wrote it before there were workers.
    Stream serial(int level, bool scrambled)
    {
        Stream out;
        ImageRecordWriter writer(currentImageKey(), level);
        for (const Unit& unit : units) {
            if (unit.kind == Kind::Mark) {
                out.marks.push_back(out.bytes.size());
                continue;
            }
            // encodePart() gets a writable pointer, so it works on a copy and the units stay
            // unchanged for the next run. The result is read through the pointer it returns, with
            // the length it leaves in length.
            std::vector<std::uint8_t> copy = unit.bytes;
            std::uint16_t length = static_cast<std::uint16_t>(copy.size());
            const std::uint8_t* at = copy.data();
            if (unit.kind == Kind::Part)
                at = writer.encodePart(copy.data(), length, scrambled);
            out.bytes.insert(out.bytes.end(), at, at + length);
            out.lengths.push_back(length);
        }
        return out;
    }

    Stream parallel(int level, bool scrambled, unsigned workers)
    {
        Stream out;
        ParallelRecordCompressor compressor(
            level, currentImageKey(),
            [&](const std::uint8_t* u, std::size_t length) {
                out.bytes.insert(out.bytes.end(), u, u + length);
                out.lengths.push_back(length);
            },
            workers);
        for (const Unit& unit : units) {
            // The lambda reads the stream size when it runs, not when it is submitted. The
            // position is right only if all earlier units have been handed over by then and no
            // later one has.
            if (unit.kind == Kind::Mark)
                compressor.submitMark([&out] { out.marks.push_back(out.bytes.size()); });
            else if (unit.kind == Kind::Raw)
                compressor.submitRaw(unit.bytes.data(), unit.bytes.size());
            else
                compressor.submitPart(unit.bytes.data(), static_cast<std::uint16_t>(unit.bytes.size()), scrambled);
        }
        compressor.finish();
        return out;
    }

    std::vector<Unit> units;
};

TEST_F(ParallelUnitTest, PartsRawBytesAndMarksAreTheOneThreadStream)
{
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        PwdSetPassword(password, password != nullptr ? 1 : 0);
        for (int level : {2, 3, 4, 5, 6, 7, 8, 9, 10}) {
            for (bool scrambled : {true, false}) {
                const Stream one = serial(level, scrambled);
                for (unsigned workers : {1u, 2u, 5u, 16u}) {
                    SCOPED_TRACE(testing::Message() << "level " << level << ", " << workers << " workers"
                                                    << (scrambled ? ", scrambled" : "")
                                                    << (password != nullptr ? ", password" : ""));
                    const Stream many = parallel(level, scrambled, workers);
                    ASSERT_EQ(many.lengths, one.lengths);
                    // Compared inside ASSERT_TRUE so that a mismatch does not print the whole
                    // stream.
                    ASSERT_TRUE(many.bytes == one.bytes);
                    ASSERT_EQ(many.marks, one.marks);
                }
            }
        }
    }
}

// A write that fails (a full disk, an I/O error) is raised to the writer
// once every unit before it was written; nothing after it reaches the
// output, neither unit nor mark, and every later call raises it again.
TEST_F(ParallelUnitTest, FailedWriteStopsTheStream)
{
    const auto isFull = [](const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No space left on device");
    };
    for (unsigned workers : {1u, 4u}) {
        // Number of the write that throws, counted from 0. Raw units are sent as parts here, so
        // 120 units less 11 marks give 109 writes, and write 90 is still reached.
        for (std::size_t failing : {std::size_t{0}, std::size_t{37}, std::size_t{90}}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, write " << failing);
            std::size_t writes = 0;
            std::size_t marks = 0;
            std::size_t expectedMarks = 0;
            std::size_t parts = 0;
            bool raised = false;
            // Built outside the try block, because it must survive the error for the calls made
            // after it.
            ParallelRecordCompressor compressor(
                2, ImageKey{},
                [&](const std::uint8_t*, std::size_t) {
                    if (writes == failing)
                        throw std::runtime_error("No space left on device");
                    ++writes;
                },
                workers);
            try {
                for (const Unit& unit : units) {
                    // With failing = 37, the marks at units 3, 14, 25 and 36 have 3, 13, 23 and 33
                    // parts before them and must run; unit 47 has 43 and must not. With failing =
                    // 0 even the first mark stays out.
                    if (unit.kind == Kind::Mark) {
                        // It runs only when every part before it was written.
                        expectedMarks += parts <= failing ? 1 : 0;
                        compressor.submitMark([&] { ++marks; });
                        continue;
                    }
                    ++parts;
                    compressor.submitPart(unit.bytes.data(), static_cast<std::uint16_t>(unit.bytes.size()), true);
                }
                compressor.finish();
            } catch (const std::runtime_error& error) {
                raised = true;
                isFull(error);
            }
            EXPECT_TRUE(raised);
            EXPECT_EQ(writes, failing);
            EXPECT_EQ(marks, expectedMarks);
            // Later units neither go out nor pass unnoticed.
            const Unit& next = units.front();
            EXPECT_THROW(
                {
                    try {
                        compressor.submitPart(next.bytes.data(), static_cast<std::uint16_t>(next.bytes.size()), true);
                    } catch (const std::runtime_error& error) {
                        isFull(error);
                        // Thrown again so that EXPECT_THROW still sees the exception after its
                        // text was checked.
                        throw;
                    }
                },
                std::runtime_error);
            EXPECT_THROW(compressor.submitRaw(next.bytes.data(), next.bytes.size()), std::runtime_error);
            EXPECT_THROW(compressor.finish(), std::runtime_error);
            EXPECT_EQ(writes, failing);
        }
    }
}

// The fingerprint is zlib's CRC-32 and count of every byte handed over, in
// order, whether units went through the workers or, with nothing in
// flight, straight from the caller (raw units and marks of an
// uncompressed stream); a direct unit never waits for a worker's.
TEST_F(ParallelUnitTest, FingerprintOfEveryByteHanded)
{
    for (bool rawOnly : {true, false}) {
        for (unsigned workers : {1u, 2u, 5u}) {
            SCOPED_TRACE(testing::Message() << workers << " workers" << (rawOnly ? ", raw units only" : ""));
            Stream out;
            ParallelRecordCompressor compressor(
                3, ImageKey{},
                [&](const std::uint8_t* u, std::size_t length) {
                    out.bytes.insert(out.bytes.end(), u, u + length);
                    out.lengths.push_back(length);
                },
                workers);
            // Switched on before the first unit, so that the CRC and the count start with the
            // stream.
            compressor.setFingerprinted(true);
            for (const Unit& unit : units) {
                const std::size_t had = out.bytes.size();
                if (unit.kind == Kind::Mark) {
                    const std::size_t marks = out.marks.size();
                    compressor.submitMark([&out] { out.marks.push_back(out.bytes.size()); });
                    // Nothing in flight: it ran before the call returned.
                    if (rawOnly) {
                        ASSERT_EQ(out.marks.size(), marks + 1);
                        EXPECT_EQ(out.marks.back(), had);
                    }
                } else if (rawOnly || unit.kind == Kind::Raw) {
                    compressor.submitRaw(unit.bytes.data(), unit.bytes.size());
                    if (rawOnly) {
                        // With raw units alone the bytes are in the output when submitRaw()
                        // returns, without waiting for finish().
                        EXPECT_EQ(out.bytes.size(), had + unit.bytes.size());
                    }
                } else {
                    compressor.submitPart(unit.bytes.data(), static_cast<std::uint16_t>(unit.bytes.size()), true);
                }
            }
            compressor.finish();
            EXPECT_EQ(compressor.getHandedBytes(), out.bytes.size());
            EXPECT_EQ(compressor.getHandedCrc(),
                      static_cast<std::uint32_t>(::crc32(0, out.bytes.data(), static_cast<uInt>(out.bytes.size()))));
            if (!rawOnly) {
                // parallel() does not switch the fingerprint on, so equal bytes show that taking
                // it leaves the output unchanged.
                EXPECT_TRUE(out.bytes == parallel(3, true, 1).bytes);
            }
        }
    }
}

// A raw unit handed straight over whose write fails: raised at once, and by
// every later call; a mark after it never runs.
TEST_F(ParallelUnitTest, FailedDirectWriteStopsTheStream)
{
    std::size_t writes = 0;
    bool marked = false;
    ParallelRecordCompressor compressor(
        0, ImageKey{},
        [&](const std::uint8_t*, std::size_t) {
            // The third write fails, after two have been counted.
            if (writes == 2)
                throw std::runtime_error("No space left on device");
            ++writes;
        },
        2);
    compressor.setFingerprinted(true);
    const Unit& unit = units.front();
    compressor.submitRaw(unit.bytes.data(), unit.bytes.size());
    compressor.submitRaw(unit.bytes.data(), unit.bytes.size());
    EXPECT_THROW(compressor.submitRaw(unit.bytes.data(), unit.bytes.size()), std::runtime_error);
    // The mark is refused by the submitting call itself, and its function does not run.
    EXPECT_THROW(compressor.submitMark([&] { marked = true; }), std::runtime_error);
    EXPECT_THROW(compressor.submitRaw(unit.bytes.data(), unit.bytes.size()), std::runtime_error);
    EXPECT_THROW(compressor.finish(), std::runtime_error);
    EXPECT_FALSE(marked);
    EXPECT_EQ(writes, 2u);
    // The failed unit is not counted; the total stays at the two that were written.
    EXPECT_EQ(compressor.getHandedBytes(), 2 * unit.bytes.size());
}

// zlib's values for every length around the folds' steps (16 and 64
// bytes, the 256 below which the table is used), at every alignment, from
// any start, and when continued piece by piece.
TEST(StreamCrc32, IsZlibsCrc32)
{
    std::mt19937 random(5);
    // Room for the longest length at the largest offset: 69990 + 8 = 69998.
    std::vector<std::uint8_t> bytes(70000);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 600; ++n)
        lengths.push_back(n);
    for (std::size_t n : {1023u, 1024u, 1025u, 4095u, 33000u, 65536u, 69990u})
        lengths.push_back(n);
    for (std::size_t n : lengths) {
        for (std::size_t offset : {0u, 1u, 7u, 8u}) {
            for (std::uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
                const std::uint8_t* at = bytes.data() + offset;
                // start is an earlier CRC result, as zlib takes it, not a raw register value; this
                // is what lets a CRC be continued.
                ASSERT_EQ(streamCrc32(start, at, n), static_cast<std::uint32_t>(::crc32(start, at, static_cast<uInt>(n))))
                    << n << " bytes at " << offset << " from " << start;
            }
        }
    }
    std::uint32_t pieces = 0;
    std::size_t at = 0;
    // Each result is the start of the next piece. The pieces add up to 37414 bytes, which zlib
    // then takes in one call.
    for (std::size_t n : {300u, 17u, 4096u, 1u, 33000u}) {
        pieces = streamCrc32(pieces, bytes.data() + at, n);
        at += n;
    }
    EXPECT_EQ(pieces, static_cast<std::uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(at))));
    // All zeros and all ones: no lane may cancel another.
    for (std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
        const std::vector<std::uint8_t> same(5000, fill);
        EXPECT_EQ(streamCrc32(0, same.data(), same.size()),
                  static_cast<std::uint32_t>(::crc32(0, same.data(), static_cast<uInt>(same.size()))));
    }
}

TEST(UsableCores, FollowTheAffinity)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 means the calling thread. The mask can be smaller than the machine, for example
    // under taskset, and usableCoreCount() must follow the mask.
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(usableCoreCount(), static_cast<unsigned>(CPU_COUNT(&set)));
}

} // namespace
} // namespace Tovra
