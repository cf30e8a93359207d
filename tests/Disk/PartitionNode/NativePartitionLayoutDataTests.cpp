#include "Disk/PartitionNode/NativePartitionLayoutData.h"

#include "Core/ByteOrder.h"
#include "Disk/Access/Nt/DiskDriveAccessNt.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Platform/DiskIo.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

void putEntry(BootSector& sector, int k, std::uint8_t status, std::uint8_t type, std::uint32_t start,
              std::uint32_t count)
{
    std::uint8_t* e = sector.data() + 446 + 16 * k;
    e[0] = status;
    e[4] = type;
    Core::storeLittleEndian32(e + 8, start);
    Core::storeLittleEndian32(e + 12, count);
}

// The table Windows is handed for the layout, on sectors of the given size.
struct NtTable {
    NtTable(const NativePartitionLayoutData& layout, std::uint32_t bytesPerSector)
        : bytes(DiskDriveAccessNt::toDriveLayout(layout.getPlainLayout(), bytesPerSector))
    {
    }
    const DRIVE_LAYOUT_INFORMATION_EX* operator->() const
    {
        return reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(bytes.data());
    }
    std::size_t count() const
    {
        return (bytes.size() - offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry)) / sizeof(PARTITION_INFORMATION_EX);
    }
    DriveLayout bytes;
};

const PARTITION_INFORMATION_EX& entry(const NtTable& layout, std::size_t i)
{
    EXPECT_LT(i, layout.count()) << "an entry beyond the table Windows is handed";
    return layout->PartitionEntry[i];
}

TEST(MbrLayoutToWindowsTest, OnePrimaryPartition)
{
    BootSector mbr{};
    Core::storeLittleEndian32(mbr.data() + 440, 0x1A2B3C4D);
    putEntry(mbr, 0, 0x80, 0x07, 2048, 204800);
    const NtTable layout(NativeMbrBiosPartitionLayoutData({mbr}), 512);
    EXPECT_EQ(layout->PartitionStyle, PARTITION_STYLE_MBR);
    EXPECT_EQ(layout->PartitionCount, 4u);
    EXPECT_EQ(layout->Mbr.Signature, 0x1A2B3C4Du);
    EXPECT_EQ(entry(layout, 0).StartingOffset.QuadPart, 1048576);
    EXPECT_EQ(entry(layout, 0).PartitionLength.QuadPart, 104857600);
    EXPECT_EQ(entry(layout, 0).PartitionNumber, 1u);
    EXPECT_EQ(entry(layout, 0).Mbr.BootIndicator, 1);
    EXPECT_EQ(entry(layout, 0).Mbr.HiddenSectors, 2048u);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(entry(layout, i).Mbr.PartitionType, 0);
        EXPECT_EQ(entry(layout, i).StartingOffset.QuadPart, 0);
        EXPECT_EQ(entry(layout, i).PartitionLength.QuadPart, 0);
        EXPECT_EQ(entry(layout, i).PartitionNumber, i + 1);
        EXPECT_EQ(entry(layout, i).RewritePartition, 1);
        EXPECT_EQ(entry(layout, i).Mbr.RecognizedPartition, 1);
    }
}

TEST(MbrLayoutToWindowsTest, ExtendedChainOn4096ByteSectors)
{
    const std::uint32_t e = 1000;
    const std::uint32_t l = 1;
    const std::uint32_t k = 600;
    BootSector mbr{};
    putEntry(mbr, 0, 0, 0x0F, e, 2000);
    BootSector first{};
    putEntry(first, 0, 0, 0x83, l, 500);
    putEntry(first, 1, 0, 0x05, k, 700);
    BootSector second{};
    putEntry(second, 0, 0, 0x07, 1, 600);
    const NtTable layout(NativeMbrBiosPartitionLayoutData({mbr, first, second}), 4096);
    EXPECT_EQ(layout->PartitionCount, 12u);
    EXPECT_EQ(entry(layout, 0).StartingOffset.QuadPart, std::int64_t{e} * 4096);
    EXPECT_EQ(entry(layout, 4).StartingOffset.QuadPart, std::int64_t{e + l} * 4096);
    EXPECT_EQ(entry(layout, 5).StartingOffset.QuadPart, std::int64_t{e + k} * 4096);
    EXPECT_EQ(entry(layout, 8).StartingOffset.QuadPart, std::int64_t{e + k + 1} * 4096);
    EXPECT_EQ(entry(layout, 8).PartitionLength.QuadPart, std::int64_t{600} * 4096);
}

TEST(MbrLayoutToWindowsTest, SumsDoNotWrapAt32Bits)
{
    BootSector mbr{};
    putEntry(mbr, 0, 0, 0x0F, 0xF0000000u, 0x0FFFFFFFu);
    BootSector first{};
    putEntry(first, 0, 0, 0x07, 0x20000000u, 0x100u);
    const NtTable layout(NativeMbrBiosPartitionLayoutData({mbr, first}), 512);
    EXPECT_EQ(entry(layout, 4).StartingOffset.QuadPart, std::int64_t{0x110000000} * 512);
}

TEST(GptLayoutToWindowsTest, UsedEntriesUpToTheLastOne)
{
    GptLayoutRecord record;
    record.alternateHeader.setFirstUsableLba(6);
    record.alternateHeader.setLastUsableLba(4000);
    record.alternateHeader.setDiskGuid(Utilities::uuidFromString("11111111-2222-3333-4444-555555555555"));
    record.entries = GptRecord(128);
    const std::u16string name36 = u"abcdefghijklmnopqrstuvwxyz0123456789";
    record.entries.setEntry(0, GptPartitionType::kBasicData, Utilities::uuidFromString("aaaaaaaa-0000-0000-0000-000000000001"),
                            256, 100, 0x8000000000000000ull, name36);
    record.entries.setEntry(2, GptPartitionType::kLinuxData, Utilities::uuidFromString("aaaaaaaa-0000-0000-0000-000000000002"),
                            512, 10, 0, u"x");
    const NtTable layout(GptPartitionLayoutData(record), 4096);
    EXPECT_EQ(layout->PartitionStyle, PARTITION_STYLE_GPT);
    EXPECT_EQ(layout->PartitionCount, 3u);
    EXPECT_EQ(layout->Gpt.MaxPartitionCount, 128u);
    EXPECT_EQ(layout->Gpt.StartingUsableOffset.QuadPart, 6 * 4096);
    EXPECT_EQ(layout->Gpt.UsableLength.QuadPart, std::int64_t{3995} * 4096);
    EXPECT_EQ(layout->Gpt.DiskId.Data1, 0x11111111u);
    EXPECT_EQ(entry(layout, 0).StartingOffset.QuadPart, 256 * 4096);
    EXPECT_EQ(entry(layout, 0).PartitionLength.QuadPart, 100 * 4096);
    EXPECT_EQ(entry(layout, 0).Gpt.Attributes, 0x8000000000000000ull);
    EXPECT_EQ(std::u16string(entry(layout, 0).Gpt.Name, 36), name36);
    EXPECT_EQ(entry(layout, 1).PartitionNumber, 0u);
    EXPECT_EQ(entry(layout, 1).PartitionStyle, 0u);
    EXPECT_EQ(entry(layout, 2).PartitionNumber, 3u);
    EXPECT_EQ(entry(layout, 2).Gpt.Name[1], 0);
    EXPECT_EQ(entry(layout, 2).Gpt.PartitionType.Data1, 0x0FC63DAFu);

    GptLayoutRecord none;
    none.entries = GptRecord(128);
    const NtTable empty(GptPartitionLayoutData(none), 512);
    EXPECT_EQ(empty->PartitionCount, 0u);
    EXPECT_EQ(empty.count(), 0u);

    // No boot records and no GPT: no table at all.
    EXPECT_TRUE(NtTable(NativeMbrBiosPartitionLayoutData({}), 512).bytes.empty());
}

} // namespace
} // namespace Tovra::Disk
