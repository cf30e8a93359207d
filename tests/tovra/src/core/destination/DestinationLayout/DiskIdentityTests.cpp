#include "tovra/src/core/destination/DestinationLayout/DestinationTrim.h"
#include "tovra/src/core/destination/DestinationLayout/DiskIdentity.h"
#include "TvRegUpd/WindowsBootConfig.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/TransferOptions.h"

#include "Disk/PartitionNode/DiskFormatProperties.h"

#include "LayoutTestFixture.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace Tovra::Testing {
namespace {

class DiskIdentity : public LayoutTestFixture {
protected:
    void TearDown() override
    {
        setDiskIdRandomSource(nullptr);
        osBootDiskNumber = -1;
        LayoutTestFixture::TearDown();
    }

    void draws(std::deque<std::uint32_t> values)
    {
        values_ = std::move(values);
        count_ = 0;
        setDiskIdRandomSource([this] {
            ++count_;
            const std::uint32_t v = values_.empty() ? 7 : values_.front();
            if (!values_.empty())
                values_.pop_front();
            return v;
        });
    }

    std::deque<std::uint32_t> values_;
    int count_ = 0;
};

TEST_F(DiskIdentity, SignatureRules)
{
    const struct {
        const char* name;
        TransferOption option;
        bool zero, preserve, raw, update;
        bool fresh; // a new signature, else 0 or the one given
        std::uint32_t kept;
    } cases[] = {
        {"disk copy", OPTION_DISK_TO_DISK, false, false, false, false, true, 0},
        {"disk restore", OPTION_FILE_TO_DISK, false, false, false, false, true, 0},
        {"raw image restore", OPTION_FILE_TO_DISK, false, false, true, false, false, 0xCAFE},
        {"partition restore", OPTION_FILE_TO_PART, false, false, false, false, false, 0xCAFE},
        {"partition restore, forced update", OPTION_FILE_TO_PART, false, false, false, true, true, 0},
        {"preserved", OPTION_DISK_TO_DISK, false, true, false, false, false, 0xCAFE},
        {"zero wins over preserve", OPTION_DISK_TO_DISK, true, true, false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        draws({0x1111});
        source().setTransferOption(c.option);
        source().setBool("Tovra::ForceDiskSignatureZero", c.zero);
        destination().setBool("Tovra::ForceDiskSignaturePreserve", c.preserve);
        source().setBool("Tovra::FlagImageRaw", c.raw);
        source().setBool("Tovra::ForceDiskSignatureUpdate", c.update);
        EXPECT_EQ(chooseDiskSignature(source(), destination(), 0xCAFE), c.fresh ? 0x1111u : c.kept);
    }
}

TEST_F(DiskIdentity, ANewIdAvoidsTheOldOneAndZeroForAtMost32Draws)
{
    draws({0xCAFE, 0, 0xCAFE, 0x2222});
    EXPECT_EQ(generateNewDiskId(0xCAFE), 0x2222u);
    EXPECT_EQ(count_, 4);

    draws(std::deque<std::uint32_t>(40, 0));
    EXPECT_EQ(generateNewDiskId(0xCAFE), 0u);
    EXPECT_EQ(count_, 32);

    setDiskIdRandomSource(nullptr);
    const std::uint32_t a = generateNewDiskId(0);
    EXPECT_NE(a, 0u);
    EXPECT_NE(generateNewDiskId(a), a);
}

ImagePartitionRecord ordered(std::uint32_t order, bool logical, std::int64_t first = 2048)
{
    ImagePartitionRecord e = LayoutTestFixture::entry(first, 2048, 0x07, logical);
    e.order = order;
    return e;
}

TEST_F(DiskIdentity, WindowsPartitionNumbers)
{
    makeDisk(to(), 1 << 20, 13);
    to().drive = 3;
    to().partitions = {ordered(5, true), ordered(1, false), ordered(4, true), ordered(0, false)};
    EXPECT_EQ(windowsPartitionNumber(source(), destination(), 0, 7), 8);
    const struct {
        std::uint32_t order;
        int plain;
        int kept;
    } cases[] = {{0, 1, 1}, {1, 2, 2}, {4, 3, 3}, {5, 4, 4}, {2, -1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(windowsPartitionNumber(source(), destination(), 1, c.order), c.plain) << c.order;

    // The kept boot partition holds slot 0 of the disk the system booted from.
    to().partitions = {ordered(1, false), ordered(2, false), ordered(4, true)};
    restoreFixupOptions().virirIzuzPresent = true;
    EXPECT_EQ(windowsPartitionNumber(source(), destination(), 1, 1), 1) << "not the boot disk";
    osBootDiskNumber = 3;
    EXPECT_EQ(windowsPartitionNumber(source(), destination(), 1, 1), 2);
    EXPECT_EQ(windowsPartitionNumber(source(), destination(), 1, 2), 3);
    EXPECT_EQ(windowsPartitionNumber(source(), destination(), 1, 4), 4);
}

TEST_F(DiskIdentity, DiskConfigurationMapsPartitionsWithTheirOwnSectorSize)
{
    makeDisk(from(), 1 << 20, 13);
    makeDisk(to(), 1 << 18, 13);
    to().bytesPerSector = 4096;
    from().mbr[440] = 0x78;
    from().mbr[441] = 0x56;
    from().mbr[442] = 0x34;
    from().mbr[443] = 0x12;
    from().partitions = {ordered(0, false, 2048), ordered(1, false, 4096), ordered(4, true, 8192)};
    to().partitions = {ordered(0, false, 256), ordered(9, false, 512), ordered(4, true, 1024)};
    from().partitions[0].extraProperties.set(Utilities::Property(0x1234, std::uint32_t{42}));

    const Utilities::PropertySet set = buildWindowsDiskConfig(source(), destination());
    const std::vector<TvRegUpd::PartitionInfo> map = TvRegUpd::WindowsBootConfig::getPartitionInfo(set);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0].oldArcId, 1);
    EXPECT_EQ(map[0].newArcId, 1);
    EXPECT_EQ(map[0].oldByteOffset, 2048u * 512);
    EXPECT_EQ(map[0].newByteOffset, 256u * 4096);
    EXPECT_TRUE(map[0].oldProps.contains(0x1234));
    EXPECT_EQ(map[1].oldArcId, 2);
    EXPECT_EQ(map[1].newArcId, 2);
    EXPECT_EQ(map[2].oldArcId, 5);
    EXPECT_EQ(map[2].newArcId, 3);
    EXPECT_EQ(map[2].newByteOffset, 1024u * 4096);
    ASSERT_TRUE(set.contains(TvRegUpd::WinBootCfg_OldProps));
    EXPECT_EQ(Disk::DiskFormatPropertiesBios(set[TvRegUpd::WinBootCfg_OldProps].getPropertySet()).getWindowsNtId(), 0x12345678u);
    EXPECT_TRUE(set[TvRegUpd::WinBootCfg_RenameTxf].getBool());

    source().setBool("Tovra::ForceDiskSignatureZero", true);
    const Utilities::PropertySet zero = buildWindowsDiskConfig(source(), destination());
    EXPECT_EQ(zero.size(), 1u);
    EXPECT_TRUE(zero.contains(TvRegUpd::WinBootCfg_RenameTxf));
}

TEST_F(DiskIdentity, PartitionConfiguration)
{
    makeDisk(from(), 1 << 20, 13);
    makeDisk(to(), 1 << 20, 13);
    from().partitions = {ordered(0, false), ordered(1, false, 8192)};
    to().partitions = {ordered(0, false), ordered(3, true, 16384)};
    source().setCurrentVolume(1);
    destination().setCurrentVolume(1);
    source().setTransferOption(OPTION_FILE_TO_PART);
    Utilities::PropertySet set = buildWindowsPartitionConfig(source(), destination());
    ASSERT_TRUE(set.contains(TvRegUpd::WinBootCfg_Partition));
    EXPECT_EQ(set[TvRegUpd::WinBootCfg_Partition].getUInt32(), 3u);
    EXPECT_TRUE(set[TvRegUpd::WinBootCfg_ImageRestore].getBool());
    const std::vector<TvRegUpd::PartitionInfo> map = TvRegUpd::WindowsBootConfig::getPartitionInfo(set);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].oldArcId, 2);
    EXPECT_EQ(map[0].newArcId, 2);
    EXPECT_EQ(map[0].newByteOffset, 16384u * 512);

    destination().setCurrentVolume(5);
    EXPECT_TRUE(buildWindowsPartitionConfig(source(), destination()).empty()) << "no such destination entry";
    destination().setCurrentVolume(1);
    source().setBool("Tovra::ForceDiskSignatureUpdate", true);
    EXPECT_TRUE(buildWindowsPartitionConfig(source(), destination()).empty());
}

// A disk of 512-byte sectors in memory for the table-sector walk.
TableSectorReader memoryDisk(const std::vector<std::vector<std::uint8_t>>& sectors)
{
    return [&sectors](std::uint64_t sector, std::vector<std::uint8_t>& bytes) {
        if (sector >= sectors.size())
            return false;
        bytes = sectors[sector];
        return true;
    };
}

void slot(std::vector<std::uint8_t>& sector, int i, std::uint8_t id, std::uint32_t first)
{
    sector[446 + 16 * i + 4] = id;
    std::memcpy(sector.data() + 446 + 16 * i + 8, &first, 4);
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

TEST(TrimTableSectors, ChainsAreFollowedOnceAndStayOnTheDisk)
{
    std::vector<std::vector<std::uint8_t>> disk(8, std::vector<std::uint8_t>(512, 0));
    slot(disk[0], 1, 0x05, 2);
    slot(disk[2], 1, 0x05, 2); // to sector 4
    slot(disk[4], 1, 0x0F, 0); // back to sector 2
    slot(disk[4], 2, 0x05, 100); // beyond the disk
    using Range = Disk::SectorRangeList::Range;
    EXPECT_EQ(tableSectorRanges(memoryDisk(disk), 8), (std::vector<Range>{{0, 1}, {2, 1}, {4, 1}}));

    std::vector<std::vector<std::uint8_t>> gpt(8, std::vector<std::uint8_t>(512, 0));
    slot(gpt[0], 0, 0xEE, 1);
    for (const std::uint64_t at : {1, 7}) {
        std::memcpy(gpt[at].data(), "EFI PART", 8);
        const std::uint64_t fields[4] = {at, 8 - at, 3, 5}; // self, other, first and last usable
        std::memcpy(gpt[at].data() + 24, fields, sizeof fields);
    }
    for (const Range& range : tableSectorRanges(memoryDisk(gpt), 8)) {
        EXPECT_LE(range.first + range.count, 8u);
        EXPECT_FALSE(range.first < 6 && range.first + range.count > 3) << range.first << "+" << range.count;
    }
    const std::vector<Range> kept = tableSectorRanges(memoryDisk(gpt), 8);
    EXPECT_NE(std::find(kept.begin(), kept.end(), Range{0, 3}), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), Range{6, 2}), kept.end());
}

} // namespace
} // namespace Tovra::Testing
