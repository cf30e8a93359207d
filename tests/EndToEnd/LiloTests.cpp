// LILO in the master boot record (version 22.6) and in an ext2 partition's
// boot sector (22.5), both reading one map: the disk captured and restored
// with -ALIGN=1MB onto a larger disk, where the partition moves. The boot
// sectors, the map's descriptors and lists and their checksums hold the
// restored files' sectors as debugfs's bmap gives them.
#include "ImagingRun.h"
#include "tovra/src/core/drivers/Lilo/LiloFixture.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

using LiloFixture::Case;
using LiloFixture::Version;

constexpr std::uint64_t kStart = 63;
constexpr std::uint64_t kSectors = 32768;
const Case kPartitionLilo{"V22_5", Version::V22_5, true, false};
const Case kMasterLilo{"V22_6", Version::V22_6, true, false};

std::string sectorOf(const fs::path& disk, std::uint64_t sector)
{
    std::ifstream in(disk, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(sector * kSector));
    std::string bytes(kSector, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(kSector));
    return bytes;
}

void putSector(const fs::path& disk, std::uint64_t sector, const std::string& bytes)
{
    std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(sector * kSector));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class LiloRestoreRun : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "debugfs", "e2fsck", "sfdisk"})
            if (!shellOk(std::string("command -v ") + tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    void makeSource()
    {
        const LiloFixture::Files f = LiloFixture::files(kPartitionLilo);
        const fs::path tree = path("tree");
        fs::create_directories(tree / "boot");
        fs::create_directories(tree / "etc");
        writeFile(tree / "aaa.bin", randomBytes(70000, 1));
        writeFile(tree / "boot" / "map", f.map);
        writeFile(tree / "boot" / "boot.b", f.bootFile);
        writeFile(tree / "boot" / "message", f.message);
        writeFile(tree / "boot" / "vmlinuz", f.kernel);
        writeFile(tree / "boot" / "initrd.img", f.initrd);
        fs::create_symlink("vmlinuz", tree / "boot" / "vmlinuz.old");
        writeFile(tree / "etc" / "lilo.conf", f.conf);
        const fs::path part = folder_.makeImage("part.img", kSectors * kSector);
        std::string out;
        ASSERT_TRUE(shellOk("mke2fs -q -F -t ext2 -b 1024 -I 128 -d " + quoted(tree) + " " + quoted(part), &out))
            << out;
        const auto boot = LiloFixture::bootSector(kPartitionLilo);
        putSector(part, 0, std::string(boot.begin(), boot.end()));

        const fs::path disk = folder_.makeImage("source.img", (kStart + kSectors + 2048) * kSector);
        ASSERT_TRUE(shellOk("printf 'label: dos\\nstart=" + std::to_string(kStart) +
                                ", size=" + std::to_string(kSectors) + ", type=83\\n' | sfdisk -q " + quoted(disk),
                            &out))
            << out;
        copySectors(part, 0, disk, kStart, kSectors);
        // LILO's code in front of the partition table.
        const auto master = LiloFixture::bootSector(kMasterLilo);
        putSector(disk, 0, std::string(master.begin(), master.begin() + 446) + sectorOf(disk, 0).substr(446));
    }
};

TEST_F(LiloRestoreRun, BootSectorsAndMapFollowThePartitionToItsNewPlace)
{
    makeSource();
    folder_.makeImage("larger.img", 3 * kSectors * kSector);
    describe({path("source.img").string(), path("larger.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\l.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\l.tov,dst=2", "-ALIGN=1MB"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const fs::path disk = path("larger.img");
    expectTableValid(disk, false);
    const auto found = rows(disk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].first, kStart);
    const fs::path part = partitionFile(disk, 0, "restored.img");
    std::string out;
    EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(part), &out)) << out;

    const LiloFixture::Restored restored = LiloFixture::restoredPartition(
        part.string(), path("bmap.txt").string(), found[0].first,
        [&](std::uint64_t sector) { return sectorOf(disk, sector); },
        [](const std::string& command) {
            std::string text;
            shellOk(command, &text);
            return text;
        });
    {
        SCOPED_TRACE("partition boot sector");
        LiloFixture::expectRepaired(kPartitionLilo, restored, sectorOf(disk, found[0].first));
    }
    {
        SCOPED_TRACE("master boot record");
        LiloFixture::expectRepaired(kMasterLilo, restored, sectorOf(disk, 0));
    }
}

} // namespace
} // namespace Tovra::Testing
