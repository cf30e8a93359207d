// LILO's disk addresses, its CRC and the contiguous-file arithmetic; the
// boot-sector versions TestForLilo tells apart; lilo.conf values; the
// partition numbers of "other" entries; boot sectors the fix-up leaves.
#include "Core/ByteOrder.h"
#include "destination/DestinationLayout/MachineDiskFixture.h"
#include "drivers/Lilo/LiloFixture.h"
#include "tovra/src/core/drivers/Lilo/LiloClass.h"
#include "tovra/src/core/drivers/Lilo/LiloRepair.h"
#include "tovra/src/core/drivers/Lilo/LiloSectorAddress.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace Tovra::Testing {
namespace {

using Address = std::array<std::uint8_t, 5>;

ImageDriveRecord geometry(unsigned heads, unsigned sectors)
{
    ImageDriveRecord record;
    record.heads = static_cast<std::uint8_t>(heads);
    record.sectorsPerTrack = static_cast<std::uint8_t>(sectors);
    return record;
}

TEST(LiloCrc32, KnownValues)
{
    const auto* abc = reinterpret_cast<const std::uint8_t*>("abc");
    EXPECT_EQ(liloCrc32(abc, 3), 0xD09865CAu);
    const std::uint8_t zeros[64] = {};
    EXPECT_EQ(liloCrc32(zeros, sizeof zeros), 0u);
    EXPECT_EQ(LiloFixture::crc("abc"), 0xD09865CAu);
}

struct AddressCase {
    const char* name;
    Address before;
    std::uint64_t decoded; // with 16 heads, 63 sectors
    std::uint64_t written; // put with 255 heads, 63 sectors
    Address after;
};

TEST(LiloSectorAddress, ChsAndLinearFormsKeepTheBytesTheyDoNotOwn)
{
    const ImageDriveRecord source = geometry(16, 63);
    const ImageDriveRecord destination = geometry(255, 63);
    const AddressCase cases[] = {
        // CHS: sector 38, head 1, cylinder 0 = 100; 1000000 = cylinder 62, head 63, sector 2
        {"Chs", {38, 0, 0x80, 1, 7}, 100, 1000000, {0x02, 62, 0x80, 63, 7}},
        // Cylinder bits 8-9 in bits 6-7 of byte 0: cylinder 300 of 255 heads.
        {"ChsHighCylinder",
         {0x41, 0x02, 0x81, 3, 9},
         ((258ull * 16) + 3) * 63,
         300ull * 255 * 63 + 5 * 63 + 9,
         {0x4A, 0x2C, 0x81, 5, 9}},
        // Linear without device bit 4: byte 4 stays the count.
        {"Linear", {0x34, 0x12, 0xE0, 0x56, 3}, 0x561234, 0x0ABCDEF, {0xEF, 0xCD, 0xE0, 0xAB, 3}},
        // Linear with bit 4: byte 4 holds address bits 24-31.
        {"Linear32", {0x34, 0x12, 0xF0, 0x56, 0x78}, 0x78561234, 0x9ABCDEF0, {0xF0, 0xDE, 0xF0, 0xBC, 0x9A}},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetSectorAddress(c.before.data(), source), c.decoded);
        Address address = c.before;
        PutSectorAddress(address.data(), c.written, destination);
        EXPECT_EQ(address, c.after);
        EXPECT_EQ(GetSectorAddress(address.data(), destination), c.written & 0xFFFFFFFF);
    }
    // A record without geometry leaves a CHS address as it is; heads 0 count as 256.
    Address chs = {38, 0, 0x80, 1, 7};
    PutSectorAddress(chs.data(), 5000, geometry(255, 0));
    EXPECT_EQ(chs, (Address{38, 0, 0x80, 1, 7}));
    EXPECT_EQ(GetSectorAddress(Address{1, 1, 0x80, 0, 1}.data(), geometry(0, 63)), 256u * 63);

    EXPECT_TRUE(isFirstHardDiskAddress(Address{0, 0, 0x80, 0, 0}.data()));
    EXPECT_TRUE(isFirstHardDiskAddress(Address{0, 0, 0xF0, 0, 0}.data()));
    EXPECT_FALSE(isFirstHardDiskAddress(Address{0, 0, 0x81, 0, 0}.data()));
    EXPECT_FALSE(isFirstHardDiskAddress(Address{0, 0, 0x00, 0, 0}.data()));
}

TEST(LiloSectorAddress, FileSectors)
{
    const std::uint32_t blocks[15] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 400, 0, 0};
    EXPECT_EQ(inodeSector(blocks, 15, 0, 1024), 200u);
    EXPECT_EQ(inodeSector(blocks, 15, 1536, 1024), 203u);
    EXPECT_EQ(inodeSector(blocks, 15, 3 * 4096 + 1024, 4096), 103u * 8 + 2);
    EXPECT_EQ(inodeSector(blocks, 12, 12 * 1024, 1024), 0u);
    // The twelfth data block is followed by the indirect block.
    EXPECT_EQ(inodeSectorContiguous(100, 0, 1024), 200u);
    EXPECT_EQ(inodeSectorContiguous(100, 23 * 512, 1024), 223u);
    EXPECT_EQ(inodeSectorContiguous(100, 24 * 512, 1024), 226u);
    EXPECT_EQ(inodeSectorContiguous(10, 96 * 512, 4096), 80u + 96 + 8);
}

TEST(LiloConfiguration, ValuesOfLines)
{
    const struct {
        const char* line;
        const char* before;
        const char* after;
    } cases[] = {
        {"label=\"linux\"", "old", "linux"}, {"label=", "old", "old"},
        {"label=   ", "old", "old"},         {"image = /boot/vmlinuz  ", "", "/boot/vmlinuz"},
        {"label=\"my linux\"", "old", "my"}, {"label=linux\"", "", "linux"},
        {"read-only", "old", "old"},         {"label\t=\tx\r", "", "x"},
    };
    for (const auto& c : cases) {
        std::string field = c.before;
        LiloClass::ParseValue(field, c.line);
        EXPECT_EQ(field, c.after) << c.line;
    }
}

class LiloVersions : public MachineDiskFixture {
protected:
    void SetUp() override
    {
        MachineDiskFixture::SetUp();
        ImageDriveRecord& from = source_->getDriveRecord();
        from.heads = LiloFixture::kSourceHeads;
        from.sectorsPerTrack = LiloFixture::kSourceSectors;
        from.partitions.resize(1);
        from.partitions[0].firstSector = 63;
        from.partitions[0].sectorCount = 20000;
        ImageDriveRecord& to = destination_->getDriveRecord();
        to.partitions.resize(1);
        to.partitions[0].firstSector = 2048;
        to.partitions[0].sectorCount = 40000;
    }
};

TEST_F(LiloVersions, TheBootSectorNamesItsClass)
{
    using LiloFixture::Version;
    enum Kind { None, Pre22, V22_0, V22_3, V22_5, V22_5x };
    const auto kindOf = [](const std::shared_ptr<LiloClass>& lilo) {
        if (!lilo)
            return None;
        if (dynamic_cast<LiloClass_22_5_x*>(lilo.get()) != nullptr)
            return V22_5x;
        if (dynamic_cast<LiloClass_22_5*>(lilo.get()) != nullptr)
            return V22_5;
        if (dynamic_cast<LiloClass_22_3*>(lilo.get()) != nullptr)
            return V22_3;
        if (dynamic_cast<LiloClass_22_0*>(lilo.get()) != nullptr)
            return V22_0;
        return Pre22;
    };
    const auto sector = [](Version v, bool shifted) {
        return LiloFixture::bootSector(LiloFixture::Case{"", v, true, shifted});
    };
    struct {
        const char* name;
        std::array<std::uint8_t, 512> boot;
        Kind kind;
    } cases[] = {
        {"Pre22", sector(Version::Pre22, false), Pre22},  {"V22_0", sector(Version::V22_0, false), V22_0},
        {"V22_3", sector(Version::V22_3, false), V22_3},  {"V22_5Exactly", sector(Version::V22_5, false), V22_5},
        {"V22_6", sector(Version::V22_6, false), V22_5x}, {"ShiftedByFour", sector(Version::V22_3, true), V22_3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kindOf(TestForLilo(*source_, *destination_, c.boot.data())), c.kind);
    }
    std::array<std::uint8_t, 512> boot{};
    // A 22.5 sector whose byte 34 is no first-hard-disk device byte: 22.5.x with the address at 25.
    boot = sector(Version::V22_5, false);
    boot[34] = 0x81;
    EXPECT_EQ(kindOf(TestForLilo(*source_, *destination_, boot.data())), V22_5x);
    boot[27] = 0x00;
    EXPECT_EQ(kindOf(TestForLilo(*source_, *destination_, boot.data())), None);
    // The byte that must be zero, an address outside every partition, no signature.
    boot = sector(Version::Pre22, false);
    boot[14] = 1;
    EXPECT_EQ(kindOf(TestForLilo(*source_, *destination_, boot.data())), None);
    boot = sector(Version::V22_3, false);
    LiloFixture::putOld(boot.data() + 44, 30000, Version::V22_3);
    EXPECT_EQ(kindOf(TestForLilo(*source_, *destination_, boot.data())), None);
    boot = sector(Version::V22_3, false);
    boot[3] = 'X';
    EXPECT_EQ(kindOf(TestForLilo(*source_, *destination_, boot.data())), None);
    // The master boot record is the source record's copy.
    std::memcpy(source_->getDriveRecord().mbr.data(), sector(Version::V22_0, false).data(), 512);
    EXPECT_EQ(kindOf(TestForLilo(*source_, *destination_, nullptr)), V22_0);
    source_->set(Utilities::Keys::kFlagNoLilo, true);
    EXPECT_EQ(kindOf(TestForLilo(*source_, *destination_, nullptr)), None);
}

TEST_F(LiloVersions, OtherEntriesNameTheirPartitionsStart)
{
    ImageDriveRecord& to = destination_->getDriveRecord();
    // Two primaries, then logical partitions in their container.
    const std::int64_t starts[] = {2048, 10000, 20000, 30000, 40000};
    const bool logical[] = {false, false, true, true, false};
    to.partitions.resize(5);
    for (std::size_t i = 0; i < 5; ++i) {
        to.partitions[i].firstSector = starts[i];
        to.partitions[i].extended = logical[i];
    }
    LiloClass_22_3 lilo(*source_, *destination_, 1, nullptr);
    const struct {
        const char* path;
        std::uint64_t start;
    } cases[] = {
        {"/dev/hda1", 2048},  {"/dev/sda2", 10000}, {"/dev/hda3", 63}, // the container's number
        {"/dev/hda4", 40000}, {"/dev/hda5", 20000}, {"/dev/sda6", 30000}, {"/dev/hda7", 63}, {"/dev/hdb1", 0},
        {"/dev/hda29", 0},    {"/dev/hda", 0},      {"/dev/hda0", 0},     {"C:", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lilo.hda2lba(c.path), c.start) << c.path;
}

TEST_F(LiloVersions, APre22BootSectorWhoseAddressesDoNotFitStaysAsItWas)
{
    std::array<std::uint8_t, 512> boot = LiloFixture::bootSector({"", LiloFixture::Version::Pre22, true, false});
    // The addresses at 30 and 43 eleven sectors apart; 48 not after 43.
    LiloFixture::putOld(boot.data() + 43, 211, LiloFixture::Version::Pre22);
    const std::shared_ptr<LiloClass> lilo = TestForLilo(*source_, *destination_, boot.data());
    ASSERT_TRUE(lilo);
    lilo->blockSize = 1024;
    lilo->k = 2;
    lilo->mapBlocks[0] = 500;
    lilo->bootFileBlocks[0] = 600;
    lilo->Fixup();
    EXPECT_TRUE(std::memcmp(lilo->bootSectorCopy->data(), boot.data(), 512) == 0);
    EXPECT_EQ(destination_->get(Utilities::Keys::kFlagMBR), 'F');

    // The same sector in the master boot record, its addresses fitting:
    // the record is patched and marked for writing at the end, the disk
    // signature kept.
    boot = LiloFixture::bootSector({"", LiloFixture::Version::Pre22, true, false});
    std::memcpy(source_->getDriveRecord().mbr.data(), boot.data(), 512);
    std::memcpy(destination_->getDriveRecord().mbr.data(), boot.data(), 512);
    LiloHolder holder;
    holder.masterBootRecord = TestForLilo(*source_, *destination_, nullptr);
    ASSERT_TRUE(holder.masterBootRecord);
    holder.masterBootRecord->blockSize = 1024;
    holder.masterBootRecord->k = 2;
    holder.masterBootRecord->mapBlocks[0] = 500;
    holder.masterBootRecord->bootFileBlocks[0] = 600;
    FixupLilo(holder);
    const std::uint8_t* mbr = destination_->getDriveRecord().mbr.data();
    EXPECT_EQ(LiloFixture::decode(mbr + 30, 63, 255), 2048u + 1000);
    EXPECT_EQ(LiloFixture::decode(mbr + 48, 63, 255), 2048u + 1201);
    EXPECT_EQ(destination_->get(Utilities::Keys::kFlagMBR), 'L');
    EXPECT_TRUE(destination_->get(Utilities::Keys::kForceDiskSignaturePreserve));
}

// A memory disk for the sectors the repair reads (indirect blocks) and writes.
struct MemoryDisk {
    std::map<std::uint64_t, std::array<std::uint8_t, 512>> sectors;
    bool access(bool write, std::uint64_t sector, std::uint64_t count, std::uint8_t* buffer)
    {
        for (std::uint64_t i = 0; i < count; ++i) {
            std::array<std::uint8_t, 512>& bytes = sectors[sector + i];
            if (write)
                std::memcpy(bytes.data(), buffer + i * 512, 512);
            else
                std::memcpy(buffer + i * 512, bytes.data(), 512);
        }
        return true;
    }
};

TEST_F(LiloVersions, ListsAreRewrittenOnlyWithinTheirSectors)
{
    LiloClass_22_3 lilo(*source_, *destination_, 1, nullptr);
    MemoryDisk disk;
    lilo.sectorAccess = [&](bool write, std::uint64_t sector, std::uint64_t count, std::uint8_t* buffer) {
        return disk.access(write, sector, count, buffer);
    };
    lilo.blockSize = 1024;
    lilo.k = 2;
    // A file of 1 KiB blocks 100-111, its indirect block 112 naming 113 on.
    LiloBlocks blocks{};
    for (std::uint32_t i = 0; i < 12; ++i)
        blocks[i] = 100 + i;
    blocks[12] = 112;
    std::uint8_t indirect[1024];
    for (std::uint32_t i = 0; i < 256; ++i)
        Core::storeLittleEndian32(indirect + 4 * i, 113 + i);
    disk.access(true, 2048 + 224, 2, indirect);
    const auto expected = [](std::uint64_t s) {
        return 2048 + (s < 24 ? (100 + s / 2) * 2 : (113 + (s - 24) / 2) * 2) + s % 2;
    };
    const ImageDriveRecord& to = destination_->getDriveRecord();

    // Two list sectors full of addresses, and bytes after them: the list ends
    // with its second sector, its address of a next sector stays.
    std::vector<std::uint8_t> list(1024 + 64, 0x5A);
    for (std::size_t sector = 0; sector < 2; ++sector)
        for (std::size_t at = 0; at <= 505; at += 5)
            LiloFixture::putOld(list.data() + sector * 512 + at, 7, LiloFixture::Version::V22_3);
    const std::vector<std::uint8_t> before = list;
    lilo.PatchLiloFile(list.data(), 1024, 5000, 10, blocks, 0);
    std::uint64_t s = 0;
    for (std::size_t at = 10; at <= 500; at += 5)
        EXPECT_EQ(GetSectorAddress(list.data() + at, to), expected(s++)) << at;
    EXPECT_EQ(GetSectorAddress(list.data() + 505, to), 5001u);
    for (std::size_t at = 512; at <= 512 + 500; at += 5)
        EXPECT_EQ(GetSectorAddress(list.data() + at, to), expected(s++)) << at;
    EXPECT_TRUE(std::equal(list.begin() + 512 + 505, list.end(), before.begin() + 512 + 505));

    // From byte 444 (a 22.3 map's last sector), the direct part stops
    // before byte 505 and leaves the rest of its sector.
    std::vector<std::uint8_t> last(512, 0);
    for (std::size_t at = 444; at + 5 <= 512; at += 5)
        LiloFixture::putOld(last.data() + at, 7, LiloFixture::Version::V22_3);
    const std::vector<std::uint8_t> lastBefore = last;
    lilo.PatchLiloFile(last.data(), 512, 6000, 444, blocks, 1);
    for (std::size_t at = 444, t = 1; at <= 499; at += 5)
        EXPECT_EQ(GetSectorAddress(last.data() + at, to), expected(t++)) << at;
    EXPECT_TRUE(std::equal(last.begin() + 504, last.end(), lastBefore.begin() + 504));
    EXPECT_TRUE(std::equal(last.begin(), last.begin() + 444, lastBefore.begin()));
}

} // namespace
} // namespace Tovra::Testing
