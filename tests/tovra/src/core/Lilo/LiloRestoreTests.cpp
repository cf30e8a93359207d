// A LILO installation of each boot-sector version on an ext2 partition,
// captured through the ext driver's record stream and restored at another
// place of the disk: after GetLiloData (once the filesystem is written) and
// FixupLilo the boot sector, the
// descriptors, every sector list and the checksums hold the restored
// files' sectors as debugfs's bmap gives them, and e2fsck finds the
// filesystem clean.
#include "DestinationLayout/MachineDiskFixture.h"
#include "Ext/ExtStreamSupport.h"
#include "Lilo/LiloFixture.h"
#include "tovra/src/core/Lilo/LiloClass.h"
#include "tovra/src/core/Lilo/LiloRepair.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace Tovra::Testing {
namespace {

using LiloFixture::Case;
using LiloFixture::Version;

// All four are in 512-byte sectors: a 16 MiB source partition goes to a 24 MiB one. The starts
// differ, so an address left as it was captured points 1985 sectors too low even for a file that
// kept its place within the partition. The disk image must reach at least sector 51200, which is
// 2048 + 49152.
constexpr std::uint64_t kSourceStart = 63;
constexpr std::uint64_t kSourceSectors = 32768;
constexpr std::uint64_t kDestinationStart = 2048;
constexpr std::uint64_t kDestinationSectors = 49152;

// The stream is a temporary that closes at the end of the statement, so the data is in the file
// before a tool reads it.
void writeBytes(const std::filesystem::path& file, const std::string& data)
{
    std::ofstream(file, std::ios::binary) << data;
}

// Takes a sector counted from the start of the given file. Bytes that cannot be read stay zero.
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
    // Called with the restore itself and a filesystem object while the restore is still running;
    // when left empty, nothing happens.
    std::function<void(Ext::ExtDriverContext&, Ext::Ext2FileSystem&)> written;

protected:
    void fileSystemWritten() override
    {
        if (written)
            written(*this, newFileSystem());
    }
};

class LiloRestore : public MachineDiskFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        // The skip returns before the base fixture sets up its disk.
        if (runTool("command -v mke2fs debugfs e2fsck").empty())
            GTEST_SKIP() << "e2fsprogs are not installed";
        MachineDiskFixture::SetUp();
    }

    std::string file(const std::string& name) const { return (folder_ / name).string(); }

    // The source filesystem: the /boot tree, lilo.conf and files before them.
    std::string makeSource(const Case& c)
    {
        // The file contents depend on the case, so the tree and the boot sector must be made from
        // the same one.
        const LiloFixture::Files f = LiloFixture::files(c);
        const std::filesystem::path tree = folder_ / "tree";
        std::filesystem::create_directories(tree / "boot");
        std::filesystem::create_directories(tree / "etc");
        writeBytes(tree / "aaa.bin", LiloFixture::noise(70000, 1));
        writeBytes(tree / "boot" / "map", f.map);
        writeBytes(tree / "boot" / "boot.b", f.bootFile);
        if (c.message)
            writeBytes(tree / "boot" / "message", f.message);
        writeBytes(tree / "boot" / "vmlinuz", f.kernel);
        writeBytes(tree / "boot" / "initrd.img", f.initrd);
        // The link's target is relative, so it resolves inside the image as well as in the tree.
        std::filesystem::create_symlink("vmlinuz", tree / "boot" / "vmlinuz.old");
        writeBytes(tree / "etc" / "lilo.conf", f.conf);
        const std::string source = file("source.img");
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The size is 32768 * 512 = 16777216 bytes.
        EXPECT_EQ(ExtTest::run("truncate -s " + std::to_string(kSourceSectors * 512) + " " + source +
                               " && mke2fs -q -F -t ext2 -b 1024 -I 128 -d " + tree.string() + " " + source),
                  0);
        return source;
    }
};

TEST_P(LiloRestore, AddressesAndChecksumsFollowTheRestoredFiles)
{
    const Case& c = GetParam();
    const std::string source = makeSource(c);
    // The capture leaves its records in image.stream, which is later handed to the restore; the
    // source image is not read again.
    ExtTest::StreamCopy image;
    image.setSourceDevice(std::make_shared<ExtTest::ImageDevice>(source));
    image.DumpLinuxPartition(0, false);

    // Both drive records must describe their partitions before TestForLilo receives the two
    // drives. The source also gets the geometry that the fixture's LILO files are built with.
    ImageDriveRecord& from = source_->getDriveRecord();
    from.heads = LiloFixture::kSourceHeads;
    from.sectorsPerTrack = LiloFixture::kSourceSectors;
    from.partitions.resize(1);
    from.partitions[0].firstSector = kSourceStart;
    from.partitions[0].sectorCount = kSourceSectors;
    ImageDriveRecord& to = destination_->getDriveRecord();
    to.partitions.resize(1);
    to.partitions[0].firstSector = kDestinationStart;
    to.partitions[0].sectorCount = kDestinationSectors;
    destination_->setCurrentVolume(0);

    const std::array<std::uint8_t, 512> boot = LiloFixture::bootSector(c);
    LiloHolder holder;
    // The holder keeps the result for the whole test: the restore's callback fills it with
    // GetLiloData, and FixupLilo uses it afterwards. Null would mean that no LILO was recognised
    // in the boot sector.
    holder.partitionBootSector = TestForLilo(*source_, *destination_, boot.data());
    ASSERT_TRUE(holder.partitionBootSector);
    // The filesystem is restored into a file of its own that starts at sector 0, not straight onto
    // the disk.
    const std::string part = file("part.img");
    ExtTest::run("truncate -s " + std::to_string(kDestinationSectors * 512) + " " + part);
    GatheringRestore restore;
    restore.stream = image.stream;
    restore.setDestinationDevice(std::make_shared<ExtTest::ImageDevice>(part));
    // The written partition goes to its place on the disk before the gathering reads it there.
    restore.written = [&](Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& fileSystem) {
        // seek counts in units of bs, so the copy lands at byte 2048 * 512 = 1048576. Without
        // conv=notrunc, dd would cut the disk image off at that point before writing.
        EXPECT_EQ(ExtTest::run("dd if=" + part + " of=" + image_.string() +
                               " bs=512 seek=" + std::to_string(kDestinationStart) + " conv=notrunc status=none"),
                  0);
        GetLiloData(*holder.partitionBootSector, copier, fileSystem, 0);
    };
    // Runs the callback above before it returns, so the gathered data is ready for FixupLilo.
    restore.RestoreLinuxPartition(kDestinationSectors, "", false);
    FixupLilo(holder);
    // The disk is flushed because dd and readSector open the image file themselves and would miss
    // writes still held back.
    flushDisk();

    const std::string check = file("check.img");
    // The partition is copied back out of the disk, because FixupLilo runs after the copy to the
    // disk and part.img does not show its changes.
    ExtTest::run("dd if=" + image_.string() + " of=" + check + " bs=512 skip=" + std::to_string(kDestinationStart) +
                 " count=" + std::to_string(kDestinationSectors) + " status=none");
    EXPECT_EQ(ExtTest::run("e2fsck -fn " + check), 0) << ExtTest::output("e2fsck -fn " + check);
    // The check image starts at the partition, but LILO's addresses count from the start of the
    // disk, hence the partition start and a reader of whole-disk sectors. With 1024-byte blocks,
    // block 100 of the filesystem is sector 2048 + 200 = 2248 of the disk.
    const LiloFixture::Restored restored = LiloFixture::restoredPartition(
        check, file("bmap.txt"), kDestinationStart, [&](std::uint64_t sector) { return readSector(image_, sector); },
        [](const std::string& command) { return runTool(command); });
    // The boot sector is the partition's first sector; ext2 leaves the first 1024 bytes to boot
    // code, so the restored filesystem does not claim it.
    LiloFixture::expectRepaired(c, restored, readSector(image_, kDestinationStart));
}

// The case name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lilo, LiloRestore,
                         ::testing::Values(Case{"Pre22", Version::Pre22, true, false},
                                           Case{"V22_0", Version::V22_0, true, true},
                                           Case{"V22_3WithoutMessage", Version::V22_3, false, false},
                                           Case{"V22_5", Version::V22_5, true, false},
                                           Case{"V22_6", Version::V22_6, true, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
