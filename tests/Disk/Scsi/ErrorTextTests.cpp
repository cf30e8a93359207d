#include "Core/ByteOrder.h"
#include "Disk/Scsi/ErrorAspi.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "Disk/Scsi/ScsiFields.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace Tovra::Disk;

namespace {

std::string text(const Tovra::Core::GenericError& error)
{
    std::ostringstream out;
    error.write(out);
    return out.str();
}

const unsigned char kInquiry[6] = {0x12, 0, 0, 0, 0x24, 0};

TEST(ErrorAspi, StatusTexts)
{
    struct Case {
        std::uint8_t status;
        const char* text;
    } cases[] = {
        {0x82, "ASPI error: SCSI Request device not installed (0x82)\n"},
        {0xE5, "ASPI error: Unknown error (0xe5)\n"},
        {0xE3, "ASPI error: Unknown error (0xe3)\n"},
        {0x00, "ASPI error: SCSI Request in progress (0x00)\n"},
        {0xE6, "ASPI error: Data buffer too big (0xe6)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(ErrorAspi(c.status)), c.text);
}

TEST(ErrorScsi, Texts)
{
    const std::vector<unsigned char> illegal = {0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00, 0x00,
                                                0xC8, 0x00, 0x02};
    const std::vector<unsigned char> descriptor = {0x72, 0x00, 0x03, 0x00};
    const std::vector<unsigned char> flags = {0xF1, 0x07, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x02};
    const std::vector<unsigned char> dataPointer = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x26, 0x01, 0,
                                                    0x80, 0x00, 0x11};
    struct Case {
        std::uint8_t host, target;
        std::vector<unsigned char> sense;
        const char* text;
    } cases[] = {
        {0x11, 0x02, illegal, "Host Adapter - Selection timeout\nCommand Descriptor Block dump\n12000000 2400\n"},
        {0x42, 0x00, {}, "Host Adapter - Unknown status 0x42\nCommand Descriptor Block dump\n12000000 2400\n"},
        {0, 0x02, illegal,
         "Target - Check Condition\nError relates to current command\nIllegal Request\n"
         "Error in cdb at byte 2, bit 0\nAdditional sense code 0x24\nAdditional sense code qualifier 0x00\n"
         "sense Data dump\n70000500 0000000a 00000000 240000c8 0002\n"
         "Command Descriptor Block dump\n12000000 2400\n"},
        {0, 0x02, descriptor,
         "Target - Check Condition\nSense data format is unknown\nsense Data dump\n72000300 \n"
         "Command Descriptor Block dump\n12000000 2400\n"},
        {0, 0x22, flags,
         "Target - Command Terminated\nError relates to a previous command\nSegment number 0x07\n"
         "A filemark or setmark was read\nAn End Of Medium condition exists\nAn incorrect length was detected\n"
         "Medium Error\nAdditional sense code 0x11\nAdditional sense code qualifier 0x02\n"
         "sense Data dump\nf107e300 00000000 00000000 1102\nCommand Descriptor Block dump\n12000000 2400\n"},
        {0, 0x02, dataPointer,
         "Target - Check Condition\nError relates to current command\nIllegal Request\n"
         "Error in data parameters at byte 17\nAdditional sense code 0x26\nAdditional sense code qualifier 0x01\n"
         "sense Data dump\n70000500 0000000a 00000000 26010080 0011\nCommand Descriptor Block dump\n12000000 2400\n"},
        {0, 0x02, {},
         "Target - Check Condition\nsense Data dump\n\nCommand Descriptor Block dump\n12000000 2400\n"},
        {0, 0x02, {0x7F, 0, 3},
         "Target - Check Condition\nSense data is vendor-specific\nsense Data dump\n7f0003\n"
         "Command Descriptor Block dump\n12000000 2400\n"},
        {0, 0x08, {}, "Target - Busy\nCommand Descriptor Block dump\n12000000 2400\n"},
        {0, 0x33, {}, "Target - Unknown status 0x33\nCommand Descriptor Block dump\n12000000 2400\n"},
    };
    for (const Case& c : cases) {
        const ErrorScsi error(c.host, c.target, c.sense.data(), c.sense.size(), kInquiry, sizeof kInquiry);
        EXPECT_EQ(text(error), c.text);
    }
}

TEST(ErrorScsi, SenseFieldsAndClipping)
{
    const unsigned char fixed[14] = {0xF0, 0, 0x03, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0x11, 0x04};
    const ErrorScsi medium(0, 2, fixed, sizeof fixed, kInquiry, 6);
    EXPECT_EQ(medium.getSenseKey(), 3u);
    EXPECT_EQ(medium.getAdditionalSenseCode(), 0x11u);
    EXPECT_EQ(medium.getAdditionalSenseCodeQualifier(), 0x04u);
    const ErrorScsi shortSense(0, 2, fixed, 13, kInquiry, 6);
    EXPECT_EQ(shortSense.getAdditionalSenseCode(), 0x11u);
    EXPECT_EQ(shortSense.getAdditionalSenseCodeQualifier(), ErrorScsi::kNoValue);
    EXPECT_EQ(ErrorScsi(0, 2, fixed, 2, kInquiry, 6).getSenseKey(), ErrorScsi::kNoValue);
    const unsigned char descriptor[4] = {0x72, 0, 3, 0};
    EXPECT_EQ(ErrorScsi(0, 2, descriptor, 4, kInquiry, 6).getSenseKey(), ErrorScsi::kNoValue);

    std::vector<unsigned char> big(300, 0xAB), cdb(20, 0x28);
    const ErrorScsi clipped(0, 2, big.data(), big.size(), cdb.data(), cdb.size());
    EXPECT_EQ(clipped.getSenseLength(), 256u);
    EXPECT_EQ(clipped.getCdbLength(), 16u);
}

TEST(ScsiFields, BigEndianReadersAndWriters)
{
    const std::uint8_t a[] = {0x01, 0x02}, b[] = {0, 0, 0x01, 0x02};
    EXPECT_EQ(Tovra::Core::loadBigEndian16(a), 258);
    EXPECT_EQ(Tovra::Core::loadBigEndian32(b), 258u);
    std::uint8_t out[8] = {};
    writeBigEndian24(out, 258);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{0, 1, 2}));
    writeBigEndian24(out, 16777217);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{0, 0, 1}));
    EXPECT_EQ(readBigEndian24(out), 1u);
    Tovra::Core::storeBigEndian64(out, 0x0102030405060708ull);
    EXPECT_EQ(Tovra::Core::loadBigEndian64(out), 0x0102030405060708ull);
    EXPECT_EQ(out[0], 1);
    for (std::uint32_t t : {0u, 4u, 7u, 14u})
        EXPECT_TRUE(isDirectAccessDeviceType(t)) << t;
    for (std::uint32_t t : {1u, 5u, 15u, 31u, 255u})
        EXPECT_FALSE(isDirectAccessDeviceType(t)) << t;
}

} // namespace
