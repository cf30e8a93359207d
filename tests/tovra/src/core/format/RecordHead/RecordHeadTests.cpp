#include "tovra/src/core/format/RecordHead/RecordHead.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace Tovra {
namespace {

using Head = std::array<std::uint8_t, kRecordHeadLength>;

struct HeadCase {
    const char* name;
    RecordHead head;
    Head bytes;
};

// Each head beside its bytes written out by hand.
const HeadCase kHeads[] = {
    {"CRC", {3, 9, RECORD_MAGIC, 20}, {3, 9, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 20, 0}},
    {"index, no data", {5, 1, RECORD_MAGIC, 0}, {5, 1, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 0, 0}},
    {"boot track", {6, 8, RECORD_MAGIC, 0x100}, {6, 8, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 0x00, 0x01}},
    {"end", {35, 0, RECORD_MAGIC, 24}, {35, 0, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 24, 0}},
    {"span table, longest", {36, 0, RECORD_MAGIC, 0xFFFF}, {36, 0, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 0xFF, 0xFF}},
    {"one byte of data", {30, 0, RECORD_MAGIC, 1}, {30, 0, 0, 0, 0xD8, 0x18, 0x2F, 0x01, 1, 0}},
    {"FAT first half of a cluster", {2, 0, RECORD_MAGIC, 512, 1}, {2, 0, 1, 0, 0xD8, 0x18, 0x2F, 0x01, 0, 2}},
    {"hole of 0x1234 blocks", {32, 0, RECORD_MAGIC, 0, 0x12, 0x34}, {32, 0, 0x12, 0x34, 0xD8, 0x18, 0x2F, 0x01, 0, 0}},
    {"skip with its count for a magic", {25, 0, 0x00012345, 0}, {25, 0, 0, 0, 0x45, 0x23, 0x01, 0, 0, 0}},
    {"NTFS index chunk with its entry count", {5, 10, 7, 16}, {5, 10, 0, 0, 7, 0, 0, 0, 16, 0}},
};

TEST(RecordHead, EveryKindIsWrittenAndReadByteForByte)
{
    for (const HeadCase& c : kHeads) {
        SCOPED_TRACE(c.name);
        Head written{};
        written.fill(0xAA);
        encodeRecordHead(c.head, written.data());
        EXPECT_EQ(written, c.bytes);

        const RecordHead read = decodeRecordHead(c.bytes.data());
        EXPECT_EQ(read.type, c.head.type);
        EXPECT_EQ(read.subType, c.head.subType);
        EXPECT_EQ(read.byte2, c.head.byte2);
        EXPECT_EQ(read.byte3, c.head.byte3);
        EXPECT_EQ(read.magic, c.head.magic);
        EXPECT_EQ(read.length, c.head.length);
        EXPECT_EQ(recordLength(c.bytes.data()), c.head.length);
    }
}

TEST(RecordHead, AJumpCarriesItsTargetInBytesOneToEight)
{
    for (const std::uint64_t to :
         {std::uint64_t{0}, std::uint64_t{0x200}, std::uint64_t{0x0102030405060708}, ~std::uint64_t{0}}) {
        Head bytes{26};
        for (int i = 0; i < 8; ++i)
            bytes[1 + i] = static_cast<std::uint8_t>(to >> (8 * i));
        bytes[9] = 0x5A;
        EXPECT_EQ(decodeRecordHead(bytes.data()).wide(), to) << std::hex << to;
    }
}

TEST(RecordHead, OnlyTheMagicMakesAHeadValid)
{
    Head bytes = kHeads[0].bytes;
    EXPECT_TRUE(isValidRecordHead(decodeRecordHead(bytes.data())));
    // Any one flipped bit of the magic, and a head of zeros, are damage.
    for (int bit = 0; bit < 32; ++bit) {
        Head damaged = bytes;
        damaged[4 + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(isValidRecordHead(decodeRecordHead(damaged.data()))) << bit;
    }
    EXPECT_FALSE(isValidRecordHead(decodeRecordHead(Head{}.data())));

    // An NTFS index chunk stands without the magic; no other index head does.
    const RecordHead chunk = decodeRecordHead(kHeads[9].bytes.data());
    EXPECT_FALSE(isValidRecordHead(chunk));
    EXPECT_TRUE(isNtfsIndexHead(chunk));
    EXPECT_FALSE(isNtfsIndexHead(decodeRecordHead(kHeads[1].bytes.data())));
}

} // namespace
} // namespace Tovra
