#include "Core/Crc32.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/Gpt/GptValidation.h"
#include "Disk/PartitionNode/GptTable/GptHeader.h"
#include "Disk/PartitionNode/GptTable/GptRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tovra::Disk {
namespace {

using Utilities::uuidFromString;
using Utilities::uuidToString;

TEST(GptRecordTest, EntriesNamesAndSharing)
{
    GptRecord record(4);
    const std::u16string longName = u"0123456789012345678901234567890123456789";
    record.setEntry(1, GptPartitionType::kLinuxSwap, uuidFromString("01020304-0506-0708-090a-0b0c0d0e0f10"), 2048,
                    1, 7, longName);
    EXPECT_EQ(record.getLastLba(1), 2048u);
    EXPECT_EQ(record.getBlockCount(1), 1u);
    EXPECT_EQ(record.getName(1), longName.substr(0, 36));
    // GUIDs are stored with their first three fields little-endian.
    EXPECT_EQ(record.getEntries()[128 + 16], 0x04);
    EXPECT_EQ(record.getEntries()[128 + 24], 0x09);

    GptRecord shared = record;
    shared.clearEntry(1);
    EXPECT_FALSE(record.isEntryUsed(1));
    GptRecord own = record.clone();
    own.setAttributes(0, 1);
    EXPECT_FALSE(record.isEntryUsed(0));

    record.setFirstLba(2, 0); // type zero, but not all zero: in use
    record.setBlockCount(2, 5);
    EXPECT_TRUE(record.isEntryUsed(2));
}

TEST(GptPartitionTypeTest, TableAndChoice)
{
    using F = PartitionNodeFormat;
    using R = PartitionNodeRole;
    EXPECT_EQ(uuidToString(gptTypeFromRoleAndFormat(R::LinuxVolume, F::Ext2)),
              "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7");
    EXPECT_TRUE(Utilities::uuidEqual(gptTypeFromRoleAndFormat(R::Volume, F::DynamicDiskData),
                                     GptPartitionType::kDynamicDiskData));
    EXPECT_EQ(roleFromGptType(GptPartitionType::kLinuxData), R::LinuxVolume);
    EXPECT_EQ(formatFromGptType(GptPartitionType::kLinuxRaid), F::Unknown);
    EXPECT_EQ(formatFromGptType(GptPartitionType::kEfiSystem), F::Fat);
    EXPECT_EQ(uuidToString(GptPartitionType::kBiosBoot), "21686148-6449-6e6f-744e-656564454649");
    const Utilities::UUID stored = Utilities::uuidToLittleEndian(GptPartitionType::kBiosBoot);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stored), 16), "Hah!IdontNeedEFI");
    EXPECT_EQ(roleFromGptType(uuidFromString("00000000-0000-0000-0000-000000000001")), R::Unknown);
}

TEST(GptHeaderTest, LinkedCopiesStayInStep)
{
    GptHeader primary;
    primary.setMyLba(1);
    GptHeader alternate;
    alternate.setMyLba(999);
    primary.linkAlternate(alternate);
    alternate.linkAlternate(primary);
    EXPECT_EQ(primary.getAlternateLba(), 999u);
    EXPECT_EQ(alternate.getAlternateLba(), 1u);
    primary.setFirstUsableLba(34);
    alternate.setLastUsableLba(965);
    primary.setNumberOfPartitionEntries(90);
    primary.setDiskGuid(uuidFromString("11111111-2222-3333-4444-555555555555"));
    primary.setPartitionEntryLba(2);
    EXPECT_EQ(alternate.getFirstUsableLba(), 34u);
    EXPECT_EQ(primary.getLastUsableLba(), 965u);
    EXPECT_EQ(alternate.getNumberOfPartitionEntries(), 90u);
    EXPECT_EQ(uuidToString(alternate.getDiskGuid()), "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(alternate.getPartitionEntryLba(), 0u);
    alternate.setMyLba(998);
    EXPECT_EQ(primary.getAlternateLba(), 998u);

    GptRecord record(90);
    primary.updatePartitionEntryArrayCrc(record);
    EXPECT_EQ(alternate.getPartitionEntryArrayCrc(), Core::crc32(record.getEntries(), 90 * 128));
    primary.updateCrc();
    EXPECT_TRUE(isValidPrimaryHeader(primary));
    EXPECT_EQ(primary.getHeaderCrc(), primary.computeCrc(92));
}

TEST(GptValidationTest, EntryArrayMustLieInsideTheDiskBeforeTheUsableArea)
{
    GptHeader header;
    header.setPartitionEntryLba(2);
    header.setFirstUsableLba(34);
    std::uint64_t bytes = 0;
    std::uint64_t blocks = 0;
    EXPECT_TRUE(gptEntryArrayExtent(header, 512, 1000, bytes, blocks));
    EXPECT_EQ(bytes, 16384u);
    EXPECT_EQ(blocks, 32u);
    EXPECT_TRUE(gptEntryArrayExtent(header, 4096, 1000, bytes, blocks));
    EXPECT_EQ(blocks, 4u);

    header.setNumberOfPartitionEntries(0xFFFFFFFFu); // 512 GiB of entries
    EXPECT_FALSE(gptEntryArrayExtent(header, 512, 1ull << 40, bytes, blocks));
    header.setNumberOfPartitionEntries(129); // runs into the usable area
    EXPECT_FALSE(gptEntryArrayExtent(header, 512, 1000, bytes, blocks));
    header.setNumberOfPartitionEntries(128);
    header.setPartitionEntryLba(0xFFFFFFFFFFFFFFF0ull); // wraps around
    header.setFirstUsableLba(0xFFFFFFFFFFFFFFFFull);
    EXPECT_FALSE(gptEntryArrayExtent(header, 512, 1000, bytes, blocks));
}

TEST(GptValidationTest, AlternateWithoutArrayCrcTakesThePrimarys)
{
    GptHeader primary;
    primary.setMyLba(1);
    primary.setAlternateLba(99);
    primary.setFirstUsableLba(34);
    primary.setLastUsableLba(66);
    primary.setPartitionEntryArrayCrc(0xABCDEF01);
    primary.updateCrc();
    GptHeader alternate = primary;
    alternate.setMyLba(99);
    alternate.setAlternateLba(1);
    alternate.setPartitionEntryArrayCrc(0);
    alternate.updateCrc();
    std::vector<std::uint8_t> image(alternate.getImage(), alternate.getImage() + 96);
    EXPECT_TRUE(validateAlternateHeader(primary, image.data(), true));
    EXPECT_EQ(GptHeader(image.data()).getPartitionEntryArrayCrc(), 0xABCDEF01u);

    image[16] ^= 1; // damaged header CRC
    EXPECT_FALSE(validateAlternateHeader(primary, image.data(), true));
    EXPECT_TRUE(validateAlternateHeader(primary, image.data(), false));
    image[40] ^= 1; // first usable differs
    EXPECT_FALSE(validateAlternateHeader(primary, image.data(), false));
}

TEST(GptValidationTest, PlainMbrIsNoGptDiskAndAProtectiveEntryInAnySlotIs)
{
    std::vector<std::uint8_t> block0(512, 0);
    EXPECT_TRUE(isProtectiveOrNoMbr(block0.data()));
    block0[510] = 0x55;
    block0[511] = 0xAA;
    block0[450] = 0x07;
    EXPECT_FALSE(isProtectiveOrNoMbr(block0.data()));
    block0[450] = 0xEE;
    EXPECT_TRUE(isProtectiveOrNoMbr(block0.data()));
    // A hybrid MBR: the protective entry after a partition of its own.
    block0[466] = 0xEE;
    block0[450] = 0x07;
    EXPECT_TRUE(isProtectiveOrNoMbr(block0.data()));
}

} // namespace
} // namespace Tovra::Disk
