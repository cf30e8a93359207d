#include "tovra/src/core/boot/VirtualFloppy/VirtualFloppy.h"

#include "Core/ByteOrder.h"
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace Tovra::Testing {
namespace {

using Sector = std::vector<std::uint8_t>;

class MemoryFloppyDisk : public FloppyDisk {
public:
    explicit MemoryFloppyDisk(std::uint64_t total) : total_(total) {}
    std::uint64_t totalSectors() const override { return total_; }
    bool readSector(std::uint64_t sector, std::uint8_t* bytes) override
    {
        if (sector >= total_ || failing.count(sector) != 0)
            return false;
        Sector& s = at(sector);
        std::memcpy(bytes, s.data(), 512);
        reads.insert(sector);
        return true;
    }
    bool writeSector(std::uint64_t sector, const std::uint8_t* bytes) override
    {
        if (sector >= total_)
            return false;
        std::memcpy(at(sector).data(), bytes, 512);
        writes.insert(sector);
        return true;
    }
    Sector& at(std::uint64_t sector)
    {
        Sector& s = sectors_[sector];
        s.resize(512);
        return s;
    }
    std::set<std::uint64_t> reads;
    std::set<std::uint64_t> writes;
    std::set<std::uint64_t> failing;

private:
    std::uint64_t total_;
    std::map<std::uint64_t, Sector> sectors_;
};

class VirtualFloppyTest : public ::testing::Test {
protected:
    void SetUp() override { resetVorlundVirtualFloppy(); }
    void TearDown() override { resetVorlundVirtualFloppy(); }

    // A source disk: MBR with "VFLOPPY", map A = 3, B = 5, INIT at 1000, image at 2000.
    static void makeSource(ImageDriveRecord& record, MemoryFloppyDisk& disk, unsigned a = 3, unsigned b = 5)
    {
        record.sectorsPerTrack = 63;
        std::memcpy(record.mbr.data() + 100, "VFLOPPY", 8);
        record.mbr[0x1B2] = static_cast<std::uint8_t>(a);
        record.mbr[0x1B3] = static_cast<std::uint8_t>(b);
        std::memcpy(disk.at(0).data(), record.mbr.data(), 512);
        Sector& map = disk.at(a - 1);
        std::memcpy(map.data(), "VLVF", 4);
        Core::storeLittleEndian32(map.data() + 13, 1000);
        Core::storeLittleEndian32(map.data() + 17, 1001);
        std::memset(disk.at(b - 1).data(), 0x11, 512);
        Sector& init = disk.at(1000);
        std::memcpy(init.data(), "INITVLVF", 8);
        Core::storeLittleEndian32(init.data() + 12, 2000);
    }
};

TEST_F(VirtualFloppyTest, DetectionOnTheSource)
{
    {
        ImageDriveRecord record;
        MemoryFloppyDisk disk(100000);
        makeSource(record, disk);
        EXPECT_TRUE(detectVorlundVirtualFloppy(record, disk));
        EXPECT_EQ(virtualFloppyState().initSector, 1000u);
        EXPECT_EQ(virtualFloppyState().imageSector, 2000u);
    }
    struct Case {
        const char* what;
        unsigned a;
        unsigned b;
        std::function<void(ImageDriveRecord&, MemoryFloppyDisk&)> spoil;
    };
    const Case cases[] = {
        {"A = B", 3, 3, nullptr},
        {"A = 1", 1, 5, nullptr},
        {"A beyond the track", 64, 5, nullptr},
        {"byte 0x1B4 set", 3, 5, [](ImageDriveRecord& r, MemoryFloppyDisk&) { r.mbr[0x1B4] = 1; }},
        {"no text", 3, 5, [](ImageDriveRecord& r, MemoryFloppyDisk&) { r.mbr[100] = 'X'; }},
        {"text past 504", 3, 5,
         [](ImageDriveRecord& r, MemoryFloppyDisk&) {
             r.mbr[100] = 'X';
             std::memcpy(r.mbr.data() + 500, "VFLOPPY", 8);
         }},
        {"no terminator in 64 entries", 3, 5,
         [](ImageDriveRecord&, MemoryFloppyDisk& d) {
             for (int i = 0; i < 64; ++i)
                 Core::storeLittleEndian32(d.at(2).data() + 13 + 4 * i, 1000 + i);
         }},
        {"INIT beyond the disk", 3, 5,
         [](ImageDriveRecord&, MemoryFloppyDisk& d) { Core::storeLittleEndian32(d.at(2).data() + 13, 200000); }},
        {"INIT unreadable", 3, 5, [](ImageDriveRecord&, MemoryFloppyDisk& d) { d.failing.insert(1000); }},
        {"no INIT signature", 3, 5, [](ImageDriveRecord&, MemoryFloppyDisk& d) { d.at(1000)[4] = 'X'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageDriveRecord record;
        MemoryFloppyDisk disk(100000);
        makeSource(record, disk, c.a, c.b);
        if (c.spoil)
            c.spoil(record, disk);
        EXPECT_FALSE(detectVorlundVirtualFloppy(record, disk));
        EXPECT_FALSE(virtualFloppyState().detected);
    }
}

TEST_F(VirtualFloppyTest, FileModesRecordDestinationSectors)
{
    ImageDriveRecord record;
    MemoryFloppyDisk disk(100000);
    makeSource(record, disk);
    ASSERT_TRUE(detectVorlundVirtualFloppy(record, disk));
    checkForVirtualFloppySpecialFiles(1234);
    EXPECT_EQ(getVirtualFloppyFileMode(), 0);
    virtualFloppyRecordSectors(1, 5);
    checkForVirtualFloppySpecialFiles(1000);
    EXPECT_EQ(getVirtualFloppyFileMode(), 1);
    virtualFloppyRecordSectors(50, 2);
    resetVirtualFloppySpecialFiles();
    checkForVirtualFloppySpecialFiles(2000);
    EXPECT_EQ(getVirtualFloppyFileMode(), 2);
    virtualFloppyRecordSectors(70, 3);
    EXPECT_EQ(virtualFloppyState().initList, (std::vector<std::uint64_t>{50, 51}));
    EXPECT_EQ(virtualFloppyState().imageList, (std::vector<std::uint64_t>{70, 71, 72}));
    // A file far larger than any floppy: the list stops one past what the maps take.
    virtualFloppyRecordSectors(100, std::uint64_t{1} << 40);
    EXPECT_EQ(virtualFloppyState().imageList.size(), kImageListMax + 1);
    setVirtualFloppyFileMode(3);
    EXPECT_EQ(getVirtualFloppyFileMode(), 1);
    setVirtualFloppyFileMode(2);
    EXPECT_EQ(getVirtualFloppyFileMode(), 2);
    setVirtualFloppyFileMode(4);
    EXPECT_EQ(getVirtualFloppyFileMode(), 0);
}

TEST_F(VirtualFloppyTest, MapsRewrittenOnTheDestination)
{
    struct Case {
        std::size_t initSectors;
        std::size_t imageEntries;
        bool written;
        std::size_t sectorsUsed;
    };
    const Case cases[] = {
        {2, 125, true, 1},  // 12 + 4 x 125 = 512: no terminator
        {2, 126, true, 2},
        {1, 126, false, 0}, // needs a second INIT sector the list does not have
        {3, 253, true, 2},
        {2, 300, false, 0},
        {63, kImageListMax + 1, false, 0}, // more than the maps take
        {0, 10, false, 0},
        {2, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initSectors << " INIT sectors, " << c.imageEntries << " entries");
        resetVorlundVirtualFloppy();
        ImageDriveRecord record;
        MemoryFloppyDisk source(100000);
        makeSource(record, source);
        ASSERT_TRUE(detectVorlundVirtualFloppy(record, source));
        checkForVirtualFloppySpecialFiles(1000);
        virtualFloppyRecordSectors(5000, c.initSectors);
        resetVirtualFloppySpecialFiles();
        checkForVirtualFloppySpecialFiles(2000);
        virtualFloppyRecordSectors(9000, c.imageEntries);

        MemoryFloppyDisk destination(100000);
        makeSource(record, destination);
        for (std::size_t i = 0; i < c.initSectors; ++i)
            std::memset(destination.at(5000 + i).data(), 0xEE, 512);
        destination.writes.clear();
        EXPECT_EQ(rewriteVirtualFloppyMaps(record, destination), c.written);
        if (!c.written) {
            EXPECT_TRUE(destination.writes.empty());
            continue;
        }
        const std::uint8_t* map = destination.at(2).data();
        for (std::size_t i = 0; i < c.initSectors; ++i)
            EXPECT_EQ(Core::loadLittleEndian32(map + 13 + 4 * i), 5000 + i);
        EXPECT_EQ(Core::loadLittleEndian32(map + 13 + 4 * c.initSectors), 0u);
        std::uint16_t sum = 0;
        for (std::uint64_t s : {2u, 4u})
            for (int i = 0; i < 512; i += 2)
                sum = static_cast<std::uint16_t>(sum + (destination.at(s)[i] | (destination.at(s)[i + 1] << 8)));
        EXPECT_EQ(destination.at(0)[0x1B0] | (destination.at(0)[0x1B1] << 8), sum);
        std::vector<std::uint32_t> entries;
        for (std::size_t i = 0; i < c.sectorsUsed; ++i)
            for (std::size_t at = i == 0 ? 12 : 0; at < 512 && entries.size() < c.imageEntries; at += 4)
                entries.push_back(Core::loadLittleEndian32(destination.at(5000 + i).data() + at));
        ASSERT_EQ(entries.size(), c.imageEntries);
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries[i], 9000 + i);
        const std::size_t end = c.imageEntries <= 125 ? 12 + 4 * c.imageEntries : 4 * ((c.imageEntries - 125) % 128);
        if (end + 4 <= 512 && end != 0) {
            EXPECT_EQ(Core::loadLittleEndian32(destination.at(5000 + c.sectorsUsed - 1).data() + end), 0u);
        }
        EXPECT_EQ(destination.writes.count(5000 + c.sectorsUsed), 0u);
    }
}

TEST_F(VirtualFloppyTest, LvmCompatibilityRecord)
{
    ImageDriveRecord record;
    record.sectorsPerTrack = 63;
    record.heads = 0;
    record.cylinders = 500;
    MemoryFloppyDisk disk(100000);
    std::uint8_t* lvm = disk.at(62).data();
    const std::uint8_t signature[8] = {0x02, 0x52, 0x4D, 0x42, 0x50, 0x4D, 0x46, 0x44};
    std::memcpy(lvm, signature, 8);
    auto seal = [&] {
        std::uint8_t block[512] = {};
        std::memcpy(block, lvm, 300);
        std::memset(block + 8, 0, 4);
        Core::storeLittleEndian32(lvm + 8, ~static_cast<std::uint32_t>(crc32(0, block, 512)));
    };
    seal();
    std::uint8_t* mbr = disk.at(0).data();
    Core::storeLittleEndian32(mbr + 0x1BE + 8, 2048);
    Core::storeLittleEndian32(mbr + 0x1BE + 12, 4096);
    Core::storeLittleEndian32(mbr + 0x1CE + 8, 0);
    Core::storeLittleEndian32(mbr + 0x1DE + 8, 8192);
    Core::storeLittleEndian32(mbr + 0x1DE + 12, 100);
    Core::storeLittleEndian32(lvm + 0x44 + 60, 77); // slot 1 keeps its values: MBR entry 1 is empty
    seal();
    EXPECT_TRUE(hasLvmCompatibilityRecord(record, disk));
    EXPECT_TRUE(refreshLvmCompatibilityRecord(record, disk));
    EXPECT_TRUE(hasLvmCompatibilityRecord(record, disk));
    EXPECT_EQ(Core::loadLittleEndian32(lvm + 0x18), 500u);
    EXPECT_EQ(Core::loadLittleEndian32(lvm + 0x1C), 256u);
    EXPECT_EQ(Core::loadLittleEndian32(lvm + 0x20), 63u);
    EXPECT_EQ(Core::loadLittleEndian32(lvm + 0x48), 2048u);
    EXPECT_EQ(Core::loadLittleEndian32(lvm + 0x44), 4096u);
    EXPECT_EQ(Core::loadLittleEndian32(lvm + 0x44 + 60), 77u);
    EXPECT_EQ(Core::loadLittleEndian32(lvm + 0x48 + 120), 8192u);
    EXPECT_EQ(Core::loadLittleEndian32(lvm + 0x44 + 120), 100u);

    lvm[40] ^= 1;
    disk.writes.clear();
    EXPECT_FALSE(hasLvmCompatibilityRecord(record, disk));
    EXPECT_FALSE(refreshLvmCompatibilityRecord(record, disk));
    EXPECT_TRUE(disk.writes.empty());
}

} // namespace
} // namespace Tovra::Testing
