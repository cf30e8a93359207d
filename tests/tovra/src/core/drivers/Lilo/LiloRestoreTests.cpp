// A LILO installation of each boot-sector version on an ext2 partition,
// captured through the ext driver's record stream and restored at another
// place of the disk: after GetLiloData (once the filesystem is written) and
// FixupLilo the boot sector, the
// descriptors, every sector list and the checksums hold the restored
// files' sectors as debugfs's bmap gives them, and e2fsck finds the
// filesystem clean.
#include "destination/DestinationLayout/MachineDiskFixture.h"
#include "drivers/Ext/ExtStreamSupport.h"
#include "drivers/Lilo/LiloFixture.h"
#include "tovra/src/core/drivers/Lilo/LiloClass.h"
#include "tovra/src/core/drivers/Lilo/LiloRepair.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace Tovra::Testing {
namespace {

using LiloFixture::Case;
using LiloFixture::Version;

constexpr std::uint64_t kSourceStart = 63;
constexpr std::uint64_t kSourceSectors = 32768;
constexpr std::uint64_t kDestinationStart = 2048;
constexpr std::uint64_t kDestinationSectors = 49152;
constexpr std::uint64_t kRootSectors = 16384;
constexpr std::uint64_t kDestinationRootSectors = 32768;

void writeBytes(const std::filesystem::path& file, const std::string& data)
{
    std::ofstream(file, std::ios::binary) << data;
}

std::string readSector(const std::filesystem::path& disk, std::uint64_t sector)
{
    std::ifstream in(disk, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(sector * 512));
    std::string bytes(512, '\0');
    in.read(bytes.data(), 512);
    return bytes;
}

// A restore that runs the gathering once its filesystem is written.
class GatheringRestore : public ExtTest::StreamCopy {
public:
    std::function<void(Ext::ExtDriverContext&, Ext::Ext2FileSystem&)> written;

protected:
    void fileSystemWritten() override
    {
        if (written)
            written(*this, newFileSystem());
    }
};

class LiloDisk : public MachineDiskFixture {
protected:
    void SetUp() override
    {
        if (runTool("command -v mke2fs debugfs e2fsck").empty())
            GTEST_SKIP() << "e2fsprogs are not installed";
        MachineDiskFixture::SetUp();
    }

    std::string file(const std::string& name) const { return (folder_ / name).string(); }

    // The source filesystem: the /boot tree (in its own partition when
    // separate), lilo.conf and files before them.
    std::string makeSource(const Case& c, bool separate = false)
    {
        const LiloFixture::Files f = LiloFixture::files(c);
        const std::filesystem::path tree = folder_ / "tree";
        const std::filesystem::path boot = separate ? folder_ / "boottree" : tree / "boot";
        std::filesystem::create_directories(tree / "boot");
        std::filesystem::create_directories(tree / "etc");
        std::filesystem::create_directories(boot);
        writeBytes(tree / "aaa.bin", LiloFixture::noise(70000, 1));
        writeBytes(boot / "map", f.map);
        writeBytes(boot / "boot.b", f.bootFile);
        if (c.message)
            writeBytes(boot / "message", f.message);
        writeBytes(boot / "vmlinuz", f.kernel);
        writeBytes(boot / "initrd.img", f.initrd);
        std::filesystem::create_symlink("vmlinuz", boot / "vmlinuz.old");
        writeBytes(tree / "etc" / "lilo.conf", f.conf);
        if (separate) {
            EXPECT_EQ(makeExt2(file("boot.img"), boot, kSourceSectors), 0);
        }
        const std::string source = file("source.img");
        EXPECT_EQ(makeExt2(source, tree, separate ? kRootSectors : kSourceSectors), 0);
        return source;
    }

    static int makeExt2(const std::string& image, const std::filesystem::path& tree, std::uint64_t sectors)
    {
        return ExtTest::run("truncate -s " + std::to_string(sectors * 512) + " " + image +
                            " && mke2fs -q -F -t ext2 -b 1024 -I 128 -d " + tree.string() + " " + image);
    }

    static std::vector<std::uint8_t> capture(const std::string& image)
    {
        ExtTest::StreamCopy copy;
        copy.setSourceDevice(std::make_shared<ExtTest::ImageDevice>(image));
        copy.DumpLinuxPartition(0, false);
        return copy.stream;
    }

    // The stream restored onto a partition file of sectors that goes to
    // the disk at start once written, where gather then runs.
    void restore(const std::vector<std::uint8_t>& stream, const std::string& name, std::uint64_t start,
                 std::uint64_t sectors, const std::function<void(Ext::ExtDriverContext&, Ext::Ext2FileSystem&)>& gather)
    {
        const std::string part = file(name);
        ExtTest::run("truncate -s " + std::to_string(sectors * 512) + " " + part);
        GatheringRestore copy;
        copy.stream = stream;
        copy.setDestinationDevice(std::make_shared<ExtTest::ImageDevice>(part));
        copy.written = [&](Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& fileSystem) {
            EXPECT_EQ(ExtTest::run("dd if=" + part + " of=" + image_.string() +
                                   " bs=512 seek=" + std::to_string(start) + " conv=notrunc status=none"),
                      0);
            gather(copier, fileSystem);
        };
        copy.RestoreLinuxPartition(sectors, "", false);
    }

    // The destination partition at start, checked by e2fsck, and its files' sectors.
    LiloFixture::Restored restored(std::uint64_t start, std::uint64_t sectors, const std::string& bootFolder)
    {
        const std::string check = file("check.img");
        ExtTest::run("dd if=" + image_.string() + " of=" + check + " bs=512 skip=" + std::to_string(start) +
                     " count=" + std::to_string(sectors) + " status=none");
        EXPECT_EQ(ExtTest::run("e2fsck -fn " + check), 0) << ExtTest::output("e2fsck -fn " + check);
        return LiloFixture::restoredPartition(
            check, file("bmap.txt"), start, [this](std::uint64_t sector) { return readSector(image_, sector); },
            [](const std::string& command) { return runTool(command); }, bootFolder);
    }

    // One partition per entry (first sector, sectors) of each side.
    void layout(const std::vector<std::pair<std::int64_t, std::int64_t>>& source,
                const std::vector<std::pair<std::int64_t, std::int64_t>>& destination)
    {
        ImageDriveRecord& from = source_->getDriveRecord();
        from.heads = LiloFixture::kSourceHeads;
        from.sectorsPerTrack = LiloFixture::kSourceSectors;
        for (const auto& [first, count] : source) {
            from.partitions.emplace_back();
            from.partitions.back().firstSector = first;
            from.partitions.back().sectorCount = count;
        }
        ImageDriveRecord& to = destination_->getDriveRecord();
        for (const auto& [first, count] : destination) {
            to.partitions.emplace_back();
            to.partitions.back().firstSector = first;
            to.partitions.back().sectorCount = count;
        }
        destination_->setCurrentVolume(0);
    }
};

class LiloRestore : public LiloDisk, public ::testing::WithParamInterface<Case> {};

TEST_P(LiloRestore, AddressesAndChecksumsFollowTheRestoredFiles)
{
    const Case& c = GetParam();
    const std::vector<std::uint8_t> stream = capture(makeSource(c));
    layout({{kSourceStart, kSourceSectors}}, {{kDestinationStart, kDestinationSectors}});
    const std::array<std::uint8_t, 512> boot = LiloFixture::bootSector(c);
    LiloHolder holder;
    holder.partitionBootSector = TestForLilo(*source_, *destination_, boot.data());
    ASSERT_TRUE(holder.partitionBootSector);
    restore(stream, "part.img", kDestinationStart, kDestinationSectors,
            [&](Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& fileSystem) {
                GetLiloData(*holder.partitionBootSector, copier, fileSystem, 0);
            });
    FixupLilo(holder);
    flushDisk();
    LiloFixture::expectRepaired(c, restored(kDestinationStart, kDestinationSectors, "/boot"),
                                readSector(image_, kDestinationStart));
}

INSTANTIATE_TEST_SUITE_P(Lilo, LiloRestore,
                         ::testing::Values(Case{"Pre22", Version::Pre22, true, false},
                                           Case{"V22_0", Version::V22_0, true, true},
                                           Case{"V22_3WithoutMessage", Version::V22_3, false, false},
                                           Case{"V22_5", Version::V22_5, true, false},
                                           Case{"V22_6", Version::V22_6, true, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// /boot in a partition of its own, written before the root with lilo.conf:
// its files are listed when it is written and found among them, through a
// symbolic link too, once lilo.conf is read.
TEST_F(LiloDisk, ASeparateBootPartitionIsListedAndPatchedOnceTheRootIsWritten)
{
    const Case c{"V22_5", Version::V22_5, true, false};
    const std::vector<std::uint8_t> root = capture(makeSource(c, true));
    const std::vector<std::uint8_t> boot = capture(file("boot.img"));
    constexpr std::uint64_t kRootStart = kDestinationStart + kDestinationSectors;
    layout({{kSourceStart, kSourceSectors}, {kSourceStart + kSourceSectors, kRootSectors}},
           {{kDestinationStart, kDestinationSectors}, {kRootStart, kDestinationRootSectors}});
    const std::array<std::uint8_t, 512> sector = LiloFixture::bootSector(c);
    LiloHolder holder;
    holder.partitionBootSector = TestForLilo(*source_, *destination_, sector.data());
    ASSERT_TRUE(holder.partitionBootSector);
    LiloClass& lilo = *holder.partitionBootSector;
    restore(boot, "boot-part.img", kDestinationStart, kDestinationSectors,
            [&](Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& fileSystem) {
                GetLiloData(lilo, copier, fileSystem, 0);
            });
    EXPECT_TRUE(lilo.entries.empty());
    EXPECT_EQ(lilo.bootFileCount, 6);
    EXPECT_FALSE(lilo.gathered);
    destination_->setCurrentVolume(1);
    restore(root, "root-part.img", kRootStart, kDestinationRootSectors,
            [&](Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& fileSystem) {
                GetLiloData(lilo, copier, fileSystem, 1);
            });
    EXPECT_TRUE(lilo.gathered);
    FixupLilo(holder);
    flushDisk();
    LiloFixture::expectRepaired(c, restored(kDestinationStart, kDestinationSectors, ""),
                                readSector(image_, kDestinationStart));
}

} // namespace
} // namespace Tovra::Testing
