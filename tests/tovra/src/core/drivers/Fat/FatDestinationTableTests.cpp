// The destination's FAT in memory: entries of every FAT kind set without
// reading the destination, both copies written at the end, and a FAT past
// the memory budget written out in pieces and read back only where an
// entry changes again.
#include "tovra/src/core/drivers/Fat/FatDestinationTable.h"

#include "Core/ByteOrder.h"
#include "EngineErrorFixture.h"
#include "drivers/Fat/FatTestSupport.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Tovra::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FatDestinationTableTest : public EngineErrorFixture {
protected:
    // A volume of the kind with a FAT of fatSectors after 4 reserved sectors.
    FatPartInfo volume(int type, std::uint32_t fatSectors)
    {
        FatPartInfo info;
        info.FatType = static_cast<std::uint16_t>(type);
        info.bpbx.reservedSectors = 4;
        info.bpbx.sectorsPerFat = fatSectors;
        info.bpbx.numberOfFats = 2;
        info.bpbx.totalSectors = 4 + 2 * fatSectors + 64;
        return info;
    }

    // The entries the table should hold, in its own encoding.
    static void put(Bytes& fat, int type, std::uint32_t cluster, std::uint32_t value)
    {
        if (type == 12) {
            const std::size_t at = std::size_t{cluster} * 3 / 2;
            value &= 0xFFF;
            if (cluster % 2 == 0) {
                fat[at] = static_cast<std::uint8_t>(value);
                fat[at + 1] = static_cast<std::uint8_t>((fat[at + 1] & 0xF0) | (value >> 8));
            } else {
                fat[at] = static_cast<std::uint8_t>((fat[at] & 0x0F) | ((value & 0x0F) << 4));
                fat[at + 1] = static_cast<std::uint8_t>(value >> 4);
            }
        } else if (type == 16) {
            Core::storeLittleEndian16(fat.data() + cluster * 2, static_cast<std::uint16_t>(value));
        } else {
            Core::storeLittleEndian32(fat.data() + std::size_t{cluster} * 4, value);
        }
    }
};

TEST_F(FatDestinationTableTest, BothCopiesHoldTheEntriesWithoutAReadOfTheDestination)
{
    struct Case {
        int type;
        std::uint32_t fatSectors;
        std::uint64_t budget; // bytes of FAT in memory
        bool readsBack;       // pieces written out early are read again
    };
    // A FAT12 of 9 sectors; a FAT16 and FAT32 in memory whole, and a FAT32 of
    // 8 pieces in the room of two.
    for (const Case c : {Case{12, 9, 16 << 20, false}, Case{16, 256, 16 << 20, false}, Case{32, 1024, 16 << 20, false},
                         Case{32, 1024, 2 * 65536, true}}) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.budget));
        FatPartInfo info = volume(c.type, c.fatSectors);
        MemoryDevice device(info.bpbx.totalSectors);
        std::vector<std::uint64_t> bad;
        FatPartSectors sectors(DST, 0, info, device, &bad, false, false);
        FatAlignedWriter writer(sectors, false);
        FatDestinationTable table(writer, false, c.budget);
        Bytes expected(std::size_t{c.fatSectors} * 512, 0);
        Bytes first(512, 0);
        first[0] = 0xF8, first[1] = 0xFF, first[2] = 0xFF;
        std::memcpy(expected.data(), first.data(), 512);
        table.initialise(first.data());
        const std::uint32_t entries = c.type == 12 ? c.fatSectors * 512 * 2 / 3 : c.fatSectors * 512 * 8 / c.type;
        // A chain through the whole FAT, then entries near its start changed again.
        for (std::uint32_t cluster = 2; cluster + 97 < entries; cluster += 97) {
            table.UpdateFATentry(cluster, cluster + 97);
            put(expected, c.type, cluster, cluster + 97);
            EXPECT_LE(table.residentBytes(), c.budget);
        }
        for (const std::uint32_t cluster : {3u, 4u, 2u}) {
            table.UpdateFATentry(cluster, kFatEnd);
            put(expected, c.type, cluster, kFatEnd);
        }
        table.MarkBadClusters(entries - 3, 2);
        put(expected, c.type, entries - 3, kFatBad);
        put(expected, c.type, entries - 2, kFatBad);
        table.writeCopies();
        writer.flush();
        for (unsigned copy = 0; copy < 2; ++copy) {
            const auto at = device.bytes.begin() + (4 + copy * std::ptrdiff_t{c.fatSectors}) * 512;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), at)) << copy;
        }
        EXPECT_EQ(device.reads.empty(), !c.readsBack);
        for (const auto& [sector, count] : device.reads)
            EXPECT_TRUE(sector >= 4 && sector + count <= 4 + c.fatSectors) << sector;
    }
}

// A FAT write the disk refuses fails the copy with the drive and the
// sectors: setting the first FAT, or copying it over the second.
TEST_F(FatDestinationTableTest, AFailedWriteOfEitherCopyNamesTheDriveAndItsSectors)
{
    struct Case {
        std::uint64_t failing;
        std::uint32_t id;
        const char* text;
    };
    const Case cases[] = {
        {4 + 100, ERROR_SET_SECTOR_FAILURE, "Set sector failure, result = 1, drive = 3, sectors from 4 to 260"},
        {4 + 256 + 100, ERROR_COPY_SECTOR_FAILURE,
         "Copy sector failure, result = 1, drive = 3, sectors from 4 to 260 amount 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        FatPartInfo info = volume(16, 256);
        MemoryDevice device(info.bpbx.totalSectors);
        device.failing = {c.failing};
        std::vector<std::uint64_t> bad;
        FatPartSectors sectors(DST, 3, info, device, &bad, false, false);
        FatAlignedWriter writer(sectors, false);
        FatDestinationTable table(writer, false);
        Bytes first(512, 0);
        first[0] = 0xF8, first[1] = 0xFF, first[2] = 0xFF;
        table.initialise(first.data());
        try {
            table.writeCopies();
            ADD_FAILURE() << "no error";
        } catch (const GError& error) {
            EXPECT_EQ(error.getType(), GError::System);
            EXPECT_EQ(error.getId(), static_cast<int>(c.id));
            EXPECT_EQ(error.getText(), c.text);
        }
    }
}

TEST_F(FatDestinationTableTest, NothingIsWrittenWithoutWriting)
{
    FatPartInfo info = volume(16, 256);
    MemoryDevice device(info.bpbx.totalSectors);
    std::vector<std::uint64_t> bad;
    FatPartSectors sectors(DST, 0, info, device, &bad, false, true);
    FatAlignedWriter writer(sectors, true);
    FatDestinationTable table(writer, true);
    Bytes first(512, 0xFF);
    table.initialise(first.data());
    table.UpdateFATentry(100, 101);
    table.writeCopies();
    writer.flush();
    EXPECT_TRUE(device.writes.empty());
    EXPECT_TRUE(device.reads.empty());
}

} // namespace
} // namespace Tovra::Testing
