// A FAT partition whose boot sector the FAT driver cannot walk, on a route
// that asks no question about it first: a CRC-32 list of the disk. An ext4
// volume made over a FAT one whose boot sector stayed in its first sector:
// the ext driver takes it (e2fsck, debugfs).
#include "ExtTools.h"
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kWhole = 2048;
constexpr std::uint64_t kDamaged = 14336;

class FatDriverChoice : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        const Disk disk{false,
                        16u << 20,
                        "label: dos\nstart=2048, size=12288, type=6\nstart=14336, size=12288, type=6\n",
                        {{Kind::Fat16, kWhole, 12288, {{"KEPT.TXT", "the whole volume\n"}}},
                         {Kind::Fat16, kDamaged, 12288, {{"LOST.TXT", "behind a damaged table\n"}}}}};
        makeDisk("source.img", disk);
        // The damaged volume claims no copy of its FAT.
        writeFile(path("boot.bin"), readFile(path("source.img")).substr(kDamaged * kSector, kSector));
        std::string boot = readFile(path("boot.bin"));
        boot[16] = '\0';
        writeFile(path("boot.bin"), boot);
        copySectors(path("boot.bin"), 0, path("source.img"), kDamaged, 1);
        describe({path("source.img").string()});
    }
};

TEST_F(FatDriverChoice, AVolumeTheDriverCannotWalkIsListedSectorBySector)
{
    const std::string before = sha256(path("source.img"));
    const ProgramResult result = program({"-crc32,action=create,src=1,crcfile=C:\\disk.crc,vlist=C:\\disk.ls"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string list = readFile(path("disk.crc"));
    EXPECT_NE(list.find("KEPT.TXT"), std::string::npos) << list;
    EXPECT_EQ(list.find("LOST.TXT"), std::string::npos) << "the damaged volume was walked\n" << list;
    EXPECT_EQ(sha256(path("source.img")), before) << "the list run wrote to the disk";
}

class LeftoverFatBootSector : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mkfs.fat", "mke2fs", "e2fsck", "debugfs", "sfdisk"})
            if (!shellOk(std::string("command -v ") + tool + " >/dev/null"))
                GTEST_SKIP() << tool << " is not installed";
    }
};

TEST_F(LeftoverFatBootSector, AnExtVolumeBehindItIsTheExtDrivers)
{
    constexpr std::uint64_t kStart = 2048;
    constexpr std::uint64_t kSectors = 131072;
    ASSERT_TRUE(shellOk("mkdir -p " + quoted(path("tree"))));
    writeFile(path("tree/data.bin"), randomBytes(200000, 31));
    folder_.makeImage("fat.img", kSectors * kSector);
    ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(path("fat.img")) + " >/dev/null"));
    folder_.makeImage("ext.img", kSectors * kSector);
    ASSERT_TRUE(shellOk("mke2fs -q -F -t ext4 -d " + quoted(path("tree")) + " " + quoted(path("ext.img"))));
    copySectors(path("fat.img"), 0, path("ext.img"), 0, 1);
    const std::filesystem::path source = folder_.makeImage("source.img", 100u << 20);
    ASSERT_EQ(runTool({"sfdisk", "-q", source.string()}, "label: dos\nstart=" + std::to_string(kStart) +
                                                             ", size=" + std::to_string(kSectors) + ", type=83\n")
                  .exitCode,
              0);
    copySectors(path("ext.img"), 0, source, kStart, kSectors);

    describe({source.string()});
    const ProgramResult create = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
    ASSERT_EQ(create.exitCode, 0) << create.output;
    const std::filesystem::path target = folder_.makeImage("target.img", 150u << 20);
    describe({target.string()});
    const ProgramResult load = program({"-clone,mode=load,src=C:\\x.tov,dst=1"});
    ASSERT_EQ(load.exitCode, 0) << load.output;
    const std::filesystem::path restored = partitionFile(target, 0, "restored.img");
    ASSERT_FALSE(restored.empty());
    expectExtFiles(quoted(restored), {{"/data.bin", sha256(path("tree/data.bin"))}});
}

} // namespace
} // namespace Tovra::Testing
