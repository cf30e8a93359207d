/*
 * Builds an ext filesystem in an image file through the driver context, fills one directory until
 * it may need more blocks, and lets e2fsck and debugfs judge the result. mke2fs makes a source
 * image of which only the superblock is used; it gives the features and block size, while the case
 * gives the destination's size. Root must exist before the directory, and the directory before its
 * names. The tools read the image only after finish has run on the context.
 */
#include "ExtTestSupport.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "tovra/src/core/Ext/ExtMessageIds.h"

#include <gtest/gtest.h>

#include <string>

namespace ExtTest {
namespace {

// One filesystem layout to build. The source image is 16 MiB in every case, so bytes makes the
// destination smaller or larger than the filesystem its superblock describes.
struct BuildCase {
    const char* name;
    const char* mkfs;       // options of the source filesystem
    std::uint64_t bytes;    // destination size
    int names;              // names linked into one directory
    bool extentDirectories; // directories created extent-mapped
};

class Ext2FileSystemBuild : public Tovra::Testing::EngineErrorFixture,
                            public ::testing::WithParamInterface<BuildCase> {};

// The source's journal is the copy's to carry; a filesystem built empty has none.
std::vector<std::uint8_t> withoutJournal(std::vector<std::uint8_t> superblock)
{
    // The feature bit and the inode number are cleared together: a superblock with only one of
    // them would claim a journal that the new filesystem does not hold, and e2fsck would object.
    Ext::setU32(superblock.data() + Ext::Sb::kCompat,
                Ext::getU32(superblock.data() + Ext::Sb::kCompat) & ~Ext::Sb::kCompatJournal);
    Ext::setU32(superblock.data() + Ext::Sb::kJournalInode, 0);
    return superblock;
}

TEST_P(Ext2FileSystemBuild, BuildsACleanFilesystemWhoseDirectoriesGrow)
{
    // The engine reports failures by throwing GError; catching it here puts its text in the test's
    // output.
    try {
        if (!haveExtTools())
            GTEST_SKIP() << "mke2fs, debugfs or e2fsck missing";
        const BuildCase& c = GetParam();
        TempFolder folder;
        const std::string source = folder.file("source.img");
        const std::string destination = folder.file("destination.img");
        ASSERT_EQ(run("truncate -s 16M " + source), 0);
        ASSERT_EQ(run(std::string("mke2fs -q -F ") + c.mkfs + " " + source), 0);
        const std::vector<std::uint8_t> superblock = withoutJournal(superBlockOf(source));

        TestContext context;
        buildDestination(context, destination, c.bytes, superblock);
        makeRoot(context, c.extentDirectories);
        Ext::Ext2FileSystem& fileSystem = context.newFileSystem();
        const std::uint32_t blockSize = context.getBlockSize();
        const auto inodeSize = static_cast<std::uint32_t>(context.inodeCache().getInodeSize());
        const std::uint32_t directory = fileSystem.AllocateInode();
        context.CreateExt2Dir(2, directory, "many", directoryInode(inodeSize, blockSize, c.extentDirectories).data());
        // Each name gets an inode of its own, so no file has more than one link. The 0100644 is a
        // regular file's mode, from which an entry's type can be told.
        for (int i = 0; i < c.names; ++i) {
            const std::string name = "file-with-a-longer-name-" + std::to_string(i);
            ASSERT_EQ(context.LinkFile(directory, name, newEmptyFile(context), 0100644), 0) << name;
        }
        // The subdirectory comes last, so its entry goes into a directory that has already grown,
        // and its ".." adds a link to that directory.
        const std::uint32_t sub = fileSystem.AllocateInode();
        context.CreateExt2Dir(directory, sub, "sub", directoryInode(inodeSize, blockSize, c.extentDirectories).data());
        finish(context);

        // The check runs twice, for its text and for its exit code. With -n it changes nothing, so
        // the first run cannot repair what the second one judges; -f forces a full check even when
        // the superblock says clean.
        const std::string check = output("e2fsck -fn " + destination);
        EXPECT_EQ(run("e2fsck -fn " + destination), 0) << check;
        const std::string listing = debugfs(destination, "ls -l /many");
        EXPECT_NE(listing.find("file-with-a-longer-name-0\n"), std::string::npos);
        EXPECT_NE(listing.find("file-with-a-longer-name-" + std::to_string(c.names - 1) + "\n"), std::string::npos)
            << listing;
        EXPECT_NE(listing.find("sub"), std::string::npos);
        const std::string stat = debugfs(destination, "stat /many");
        // Three links: the entry in root, the directory's own "." and the ".." of sub. Root has
        // four: its own "." and "..", plus one for each of two subdirectories, of which many is
        // one.
        EXPECT_NE(stat.find("Links: 3"), std::string::npos) << stat;
        EXPECT_NE(debugfs(destination, "stat /").find("Links: 4"), std::string::npos);
    } catch (const Tovra::GError& e) {
        FAIL() << e.getText();
    }
}

// The name counts decide how far the directory grows. An entry here takes 36 bytes: 8 of header
// and 25 to 27 of name, rounded up to a multiple of 4. Twenty names, 720 bytes, fit one 1024-byte
// block; 600 names at 28 to a block need 22, past the 12 direct blocks of an inode and into an
// indirect one.
INSTANTIATE_TEST_SUITE_P(
    Ext, Ext2FileSystemBuild,
    ::testing::Values(BuildCase{"Ext2Tiny1k", "-t ext2 -b 1024 -I 128", 2u << 20, 20, false},
                      BuildCase{"Ext2Groups1kIndirect", "-t ext2 -b 1024 -I 128", 40u << 20, 600, false},
                      BuildCase{"Ext3Groups4k", "-t ext3 -b 4096 -I 256", 300u << 20, 400, false},
                      BuildCase{"Ext4Tiny4k", "-t ext4 -b 4096", 8u << 20, 200, true},
                      BuildCase{"Ext4Groups1k", "-t ext4 -b 1024 -I 256", 30u << 20, 300, true},
                      BuildCase{"Ext4TwentyGroups1k", "-t ext4 -b 1024 -I 256", 160u << 20, 50, true},
                      BuildCase{"Ext4Groups4kBlockMapped", "-t ext4 -b 4096 -O ^extent,^64bit", 200u << 20, 300,
                                false}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ExtTest
