#include "LayoutTestFixture.h"

#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"
#include "tovra/src/core/base/QrMemory.h"
#include "tovra/src/core/destination/DestinationLayout/FreeSpace.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionDrivers.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

namespace Tovra::Testing {
namespace {

using PartitionRecords = LayoutTestFixture;

constexpr std::int64_t kCyl = 255 * 63;
constexpr std::int64_t kLastCyl1023 = 1024 * kCyl - 1;

int cylinderOf(const std::uint8_t* chs)
{
    return chs[2] | ((chs[1] & 0xC0) << 2);
}

TEST_F(PartitionRecords, ChsAtAndBeyondTheBiosLimit)
{
    makeDisk(from(), 2 * 1024 * kCyl, kFormatBiosDisk);
    std::uint8_t chs[3];
    EXPECT_FALSE(CalcCylHeadSect(source(), true, kLastCyl1023, chs, 0x07, 1));
    EXPECT_EQ(cylinderOf(chs), 1023);
    EXPECT_EQ(chs[0], 254);
    EXPECT_EQ(chs[1] & 0x3F, 63);
    EXPECT_TRUE(CalcCylHeadSect(source(), true, kLastCyl1023 + 1, chs, 0x07, 0));

    const std::int64_t beyond = 1100 * kCyl + 5;
    EXPECT_TRUE(CalcCylHeadSect(source(), false, beyond, chs, 0x06, 1));
    EXPECT_EQ(cylinderOf(chs), 1022);
    EXPECT_EQ(chs[0], 0);
    EXPECT_EQ(chs[1] & 0x3F, 1);
    EXPECT_TRUE(CalcCylHeadSect(source(), true, beyond, chs, 0x07, 1));
    EXPECT_EQ(cylinderOf(chs), 1023);
    EXPECT_EQ(chs[0], 254);
    EXPECT_EQ(chs[1] & 0x3F, 63);
    EXPECT_TRUE(CalcCylHeadSect(source(), true, beyond, chs, 0x83, 1));
    EXPECT_EQ(cylinderOf(chs), 1100 & 0x3FF);

    scratchMbrSlot() = MbrSlot{};
    scratchMbrSlot().startLba = 63;
    scratchMbrSlot().sectorCount = static_cast<std::uint32_t>(kLastCyl1023 - 62);
    EXPECT_FALSE(FormatCylHeadSectData(source(), 0x07, 0, 1));
    EXPECT_TRUE(FormatCylHeadSectData(source(), 0x07, 1, 1));
}

TEST_F(PartitionRecords, LbaFormOfFatIds)
{
    makeDisk(from(), 2 * 1024 * kCyl, kFormatBiosDisk);
    // Ends exactly on the last sector of cylinder 1023: the sector after it is tested.
    const ImagePartitionRecord atLimit = entry(63, kLastCyl1023 + 1 - 63, 0x06);
    const ImagePartitionRecord below = entry(63, kLastCyl1023 - 63, 0x06);
    const struct {
        ImagePartitionRecord e;
        std::uint8_t id;
        std::uint8_t expected;
    } cases[] = {
        {atLimit, 0x06, 0x0E}, {atLimit, 0x16, 0x1E}, {atLimit, 0x0B, 0x0C}, {atLimit, 0x01, 0x0E},
        {below, 0x06, 0x06},   {entry(63, kLastCyl1023, 0x06, true), 0x06, 0x06}, {atLimit, 0x83, 0x83},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xint13SystemId(source(), source(), c.e, c.id), c.expected) << int(c.id);
    EXPECT_EQ(usageErrorText([&] { xint13SystemId(source(), source(), atLimit, 0x12); }),
              "Destination fat partition in non accessible portion of disk. Try moving partition");
}

TEST_F(PartitionRecords, SortingAndFreeSectors)
{
    makeDisk(from(), 100000, kFormatBiosDisk);
    SortPartitionTable(from(), true);
    EXPECT_EQ(GetFreeSectors(source(), destination(), 0), 100000);
    from().partitions = {entry(5000, 10, 0x07), entry(2048, 10, 0x07), entry(9000, 10, 0x07)};
    from().partitions[0].order = 0x80000000u;
    from().partitions[1].order = 2;
    from().partitions[2].order = 1;
    SortPartitionTable(from(), false);
    EXPECT_EQ(from().partitions[0].order, 1u);
    EXPECT_EQ(from().partitions[2].order, 0x80000000u);
    SortPartitionTable(from(), true);
    EXPECT_EQ(from().partitions[0].firstSector, 2048);
    EXPECT_EQ(from().partitions[2].firstSector, 9000);

    from().sectorsUsed = 200000;
    EXPECT_EQ(GetFreeSectors(source(), destination(), 0), 0);
    makeDisk(to(), 50000, kFormatBiosDisk);
    to().sectorsUsed = 60000;
    store().setBool("Tovra::FlagIgnoreSafeSize", true);
    EXPECT_EQ(GetFreeSectors(source(), destination(), 1), -10000);
}

TEST_F(PartitionRecords, FatIdSets)
{
    EXPECT_FALSE(IsFat(0x00));
    EXPECT_FALSE(IsFat(0xFF));
    EXPECT_TRUE(IsFat(0xEF));
    EXPECT_TRUE(IsFat(0x12));
    EXPECT_FALSE(IsFat16(0x14));
    EXPECT_TRUE(IsFatHidden(0x14));
    EXPECT_TRUE(IsFat16(0xA0));
    EXPECT_TRUE(IsFat16(0xDE));
    int fatIds = 0;
    for (int id = 0; id < 256; ++id)
        fatIds += IsFat(static_cast<std::uint8_t>(id)) ? 1 : 0;
    EXPECT_EQ(fatIds, 17);
    store().setBool("Tovra::FlagImageAll", true);
    for (int id = 0; id < 256; ++id) {
        EXPECT_FALSE(IsFat(static_cast<std::uint8_t>(id)));
        EXPECT_FALSE(IsFatHidden(static_cast<std::uint8_t>(id)));
    }
    EXPECT_TRUE(IsFat16(0x06));
    EXPECT_TRUE(IsFat32(0x0C));
    EXPECT_TRUE(IsExtended(0x0F));
    EXPECT_TRUE(IsDiagnosticId(0xFE));
}

TEST_F(PartitionRecords, TypeNames)
{
    auto name = [](ImagePartitionRecord e) {
        char buffer[64];
        GetPartType(e, buffer, sizeof buffer);
        return std::string(buffer);
    };
    ImagePartitionRecord fat32 = entry(0, 1, 0x00);
    fat32.gflags = CF_FAT32;
    ImagePartitionRecord fat16 = entry(0, 1, 0x00);
    fat16.gflags = CF_FAT16;
    ImagePartitionRecord bitlocker = entry(0, 1, 0x07);
    bitlocker.flags = PF_BITLOCKER;
    ImagePartitionRecord ntfs = entry(0, 1, 0x07);
    ntfs.gflags = CF_NTFS;
    const struct {
        ImagePartitionRecord e;
        const char* expected;
    } cases[] = {
        {fat32, "Fat32"},
        {fat16, "Fat16"},
        {entry(0, 1, 0x06, true), "Fat16 extd"},
        {bitlocker, "BitLocker"},
        {ntfs, "NTFS"},
        {entry(0, 1, 0x07), "NTFS/HPFS"},
        {entry(0, 1, 0x71), "MSR"},
        {entry(0, 1, 0x8E), "LVM Storage"},
        {entry(0, 1, 0x42), "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(name(c.e), c.expected);
    char small[4];
    GetPartType(entry(0, 1, 0x83), small, sizeof small);
    EXPECT_STREQ(small, "Lin");
    store().setBool("Tovra::FlagImageAll", true);
    EXPECT_EQ(name(bitlocker), "NTFS/HPFS");
    store().setBool("Tovra::FlagImageAll", false);
    store().setBool("Tovra::FlagForensic", true);
    EXPECT_EQ(name(entry(0, 1, 0x00)), "Unpartitioned");
}

TEST_F(PartitionRecords, ResizableOnlyWhereAFileLevelDriverCopies)
{
    makeDisk(from(), 100000, kFormatBiosDisk);
    // Then an EFI system partition (0xEF), a Microsoft reserved one (0x71)
    // and a BIOS boot one (no BIOS id, 0x70).
    from().partitions = {entry(2048, 1000, 0x06),  entry(4096, 1000, 0x82),  entry(8192, 1000, 0x0B),
                         entry(16384, 1000, 0x07), entry(32768, 1000, 0x12), entry(40960, 1000, 0xEF),
                         entry(49152, 1000, 0x71), entry(57344, 1000, 0x70)};
    from().partitions[2].gflags = CF_SECTOR_COPY;
    const bool expected[] = {true, false, false, false, false, true, false, false};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(canResizePartition(source(), destination(), from(), i, false), expected[i]) << i;
    const struct {
        std::uint8_t id;
        bool data;
    } fatData[] = {{0x01, true},  {0x06, true},  {0x0B, true},  {0x1C, true},  {0xEF, true},
                   {0x12, false}, {0xA0, false}, {0xDE, false}, {0xFE, false}, {0x71, false},
                   {0x70, false}, {0x07, false}, {0x00, false}, {0xFF, false}};
    for (const auto& c : fatData)
        EXPECT_EQ(IsFatDataPartition(entry(0, 1, c.id)), c.data) << static_cast<int>(c.id);
    EXPECT_TRUE(IsVariableSizePartition(source(), destination(), from(), 0, false));
    setVolumeSizeCode(0, kSizeFixed);
    EXPECT_FALSE(IsVariableSizePartition(source(), destination(), from(), 0, false));
}

TEST_F(PartitionRecords, VolumeSettingsKeysAndCodes)
{
    EXPECT_EQ(getVolumeSizeCode(3), kSizeVariable);
    EXPECT_EQ(getVolumeTypeSetting(3), kTypeNotGiven);
    EXPECT_EQ(getVolumeLetter(3), '*');
    const struct {
        std::int64_t code;
        const char* text;
        std::int64_t readBack;
    } cases[] = {
        {kSizeFixed, "Fixed", kSizeFixed}, {kSizeVariable, "Variable", kSizeVariable}, {-50, "50%", -50},
        {-101, "-101", 0},                 {300, "300", 300},                          {0, "0", 0},
    };
    for (const auto& c : cases) {
        setVolumeSizeCode(1, c.code);
        EXPECT_EQ(store().getString("Tovra::Volumes.1.Size", ""), c.text);
        EXPECT_EQ(getVolumeSizeCode(1), c.readBack);
    }
    setVolumeLetter(0, 'E');
    EXPECT_EQ(getVolumeLetter(0), 'E');
    EXPECT_TRUE(ParsePartitionTypes("log=1"));
    EXPECT_EQ(store().getString("Tovra::Volumes.1.Type", ""), "Logical");
    EXPECT_EQ(getVolumeTypeSetting(0), kTypeLogical);
    clearVolumeSettings();
    EXPECT_EQ(getVolumeSizeCode(1), kSizeVariable);
    EXPECT_EQ(getVolumeTypeSetting(0), kTypeNotGiven);
    {
        SettingOverride noLayout(store(), "Disk::noOsLayout", false, true);
        EXPECT_FALSE(store().getBool("Disk::noOsLayout", true));
    }
    EXPECT_TRUE(store().getBool("Disk::noOsLayout", false));
}

TEST_F(PartitionRecords, LogicalPartitionsOnAnMbrTarget)
{
    makeDisk(from(), 1000000, kFormatGptDisk);
    for (int i = 0; i < 6; ++i)
        from().partitions.push_back(entry(2048 + i * 10000, 8000, 0x07));
    assignLogicalPartitions(source());
    for (const auto& e : from().partitions)
        EXPECT_FALSE(e.extended); // not an MBR target
    store().setInt("Tovra::TargetDiskFormat", 13);
    from().partitions[1].extended = true;
    setVolumeTypeSetting(2, kTypeLogical);
    assignLogicalPartitions(source());
    const bool expected[] = {false, true, true, false, false, false};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(from().partitions[i].extended, expected[i]) << i;
    clearVolumeSettings();
    for (auto& e : from().partitions)
        e.extended = false;
    assignLogicalPartitions(source());
    const bool plain[] = {false, false, false, false, true, true};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(from().partitions[i].extended, plain[i]) << i;
    EXPECT_EQ(getTargetDiskFormat(source(), destination()), 13u);
}

// Automatic (the default, and what the disk pickers leave when nothing is
// converted) is no scheme: the source's own is written.
TEST_F(PartitionRecords, AnAutomaticTargetFormatIsTheSourcesOwn)
{
    for (const std::uint32_t format : {kFormatBiosDisk, kFormatGptDisk}) {
        SCOPED_TRACE(format);
        makeDisk(from(), 1000000, format);
        makeDisk(to(), 1000000, format == kFormatGptDisk ? kFormatBiosDisk : kFormatGptDisk);
        for (int i = 0; i < 6; ++i)
            from().partitions.push_back(entry(2048 + i * 10000, 8000, 0x07));
        source().setTransferOption(OPTION_FILE_TO_DISK);
        store().setInt("Tovra::TargetDiskFormat", 1);
        EXPECT_EQ(targetDiskFormatSetting(source()), format);
        EXPECT_EQ(getTargetDiskFormat(source(), destination()), format);
        assignLogicalPartitions(source());
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(from().partitions[i].extended, format == kFormatBiosDisk && i >= 4) << i;
        source().setTransferOption(OPTION_PART_TO_PART);
        EXPECT_EQ(getTargetDiskFormat(source(), destination()), to().diskFormat) << "not a disk operation";
        store().setInt("Tovra::TargetDiskFormat", 19);
        EXPECT_EQ(targetDiskFormatSetting(source()), kFormatGptDisk);
        store().get()->remove("Tovra::TargetDiskFormat");
        EXPECT_EQ(targetDiskFormatSetting(source()), format);
    }
}

TEST_F(PartitionRecords, NamedBuffersAreZeroFilled)
{
    auto* block = static_cast<unsigned char*>(QrMalloc(64, "grab buffer"));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(block[i], 0);
    QrFree(block, "grab buffer");
}

} // namespace
} // namespace Tovra::Testing
