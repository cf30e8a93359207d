// Two dynamic disks written by the tests' fixture, their five volumes
// (simple, spanned, striped, mirror, RAID-5) holding the bytes of the five
// FAT16 partitions of a basic disk: the program's CRC-32 list of a dynamic
// disk names the same files as that of the basic disk, and a hostile
// database is refused without a crash and without a write.
#include "ImagingRun.h"

#include "Disk/ReservedPartition/DynamicDiskImage.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;
namespace Pair = ::Tovra::Disk::LdmPair;

Disk basicDisk()
{
    const std::uint64_t n = Pair::kVolumeSectors;
    Disk disk{false, 64u << 20,
              "label: dos\nlabel-id: 0x3c4d5e6f\n"
              "start=2048, size=8192, type=6\nstart=10240, size=8192, type=6\nstart=18432, size=8192, type=6\n"
              "start=26624, size=22528, type=5\nstart=28672, size=8192, type=6\nstart=38912, size=8192, type=6\n",
              {}};
    const std::uint64_t starts[] = {2048, 10240, 18432, 28672, 38912};
    for (int v = 0; v < 5; ++v) {
        disk.partitions.push_back({Kind::Fat16, starts[v], n,
                                   {{"V" + std::to_string(v + 1) + ".TXT", "on volume " + std::to_string(v + 1) + "\n"},
                                    {"DATA.BIN", randomBytes(70000 + 1000 * v, 40 + v)}}});
    }
    return disk;
}

class DynamicDiskRun : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        if (!shellOk("command -v mcopy mkfs.fat >/dev/null"))
            GTEST_SKIP() << "mtools or dosfstools is not installed";
        makeDisk("basic.img", basic_);
        const std::string bytes = readFile(path("basic.img"));
        for (const Partition& p : basic_.partitions) {
            const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(p.start * kSector);
            volumes_.emplace_back(from, from + static_cast<std::ptrdiff_t>(p.sectors * kSector));
        }
        for (const char* name : {"dyn1.img", "dyn2.img"})
            writeFile(path(name), "");
        writeDynamic(Pair::database());
        describe({path("basic.img").string(), path("dyn1.img").string(), path("dyn2.img").string()});
    }

    void writeDynamic(const ::Tovra::Disk::LdmDatabase& db)
    {
        const fs::path images[2] = {path("dyn1.img"), path("dyn2.img")};
        Pair::write(images, volumes_, db);
    }

    ProgramResult crc32(const std::string& disk, const std::string& list)
    {
        return program({"-crc32,action=create,src=" + disk + ",crcfile=C:\\" + list});
    }

    Disk basic_ = basicDisk();
    std::vector<std::vector<std::uint8_t>> volumes_;
};

TEST_F(DynamicDiskRun, Crc32ListOfADynamicDiskNamesTheFilesOfTheBasicDisk)
{
    ProgramResult result = crc32("1", "basic.crc");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string basic = readFile(path("basic.crc"));
    for (int v = 1; v <= 5; ++v)
        EXPECT_NE(basic.find("V" + std::to_string(v) + ".TXT"), std::string::npos) << basic;

    const std::string before[2] = {sha256(path("dyn1.img")), sha256(path("dyn2.img"))};
    result = crc32("2", "dynamic.crc");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readFile(path("dynamic.crc")), basic);
    EXPECT_EQ(sha256(path("dyn1.img")), before[0]);
    EXPECT_EQ(sha256(path("dyn2.img")), before[1]);
}

TEST_F(DynamicDiskRun, HostileDatabaseIsRefusedWithoutACrashOrAWrite)
{
    struct Case {
        const char* what;
        void (*change)(::Tovra::Disk::LdmDatabase&);
    };
    const Case cases[] = {
        {"slot size above the block size", [](::Tovra::Disk::LdmDatabase& db) { db.slotSize = 1024; }},
        {"first slot block past the slots", [](::Tovra::Disk::LdmDatabase& db) { db.firstSlotBlock = 400; }},
        {"body length past the record",
         [](::Tovra::Disk::LdmDatabase& db) {
             for (auto& record : db.records)
                 ::Tovra::Disk::putBigEndian(record, 4, 0xFFFFFF00u, 4);
         }},
    };
    for (const Case& c : cases) {
        ::Tovra::Disk::LdmDatabase db = Pair::database();
        c.change(db);
        writeDynamic(db);
        const std::string before[2] = {sha256(path("dyn1.img")), sha256(path("dyn2.img"))};
        const ProgramResult result = crc32("2", "hostile.crc");
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << c.what << '\n' << result.output;
        EXPECT_EQ(readFile(path("hostile.crc")).find("V1.TXT"), std::string::npos) << c.what;
        EXPECT_EQ(sha256(path("dyn1.img")), before[0]) << c.what;
        EXPECT_EQ(sha256(path("dyn2.img")), before[1]) << c.what;
    }
}

} // namespace
} // namespace Tovra::Testing
