/*
 * Builds new ext filesystems in image files from the superblock of a volume that mke2fs has just
 * made, then has e2fsck and debugfs judge the result. The first suite fills a directory with names
 * and checks that the volume is consistent; the second changes the options or the source
 * superblock and checks the new geometry or the error raised. Both follow one order:
 * buildDestination, makeRoot, any further changes, then finish before a tool reads the image. The
 * TestContext carries the state between these steps. Without the e2fsprogs tools the tests are
 * skipped.
 */
#include "ExtTestSupport.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ExtTest {
namespace {

struct BuildCase {
    const char* name;
    // The source is always a 16 MB image, so these options settle its block size, inode size and
    // features but not the size of the copy.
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
    // The feature bit and the inode number go together: e2fsck complains of a superblock that
    // names a journal inode without the feature. The vector is taken by value, so the caller's
    // bytes stay as they were.
    Core::storeLittleEndian32(superblock.data() + Ext::Sb::kCompat,
                              Core::loadLittleEndian32(superblock.data() + Ext::Sb::kCompat) &
                                  ~Ext::Sb::kCompatJournal);
    Core::storeLittleEndian32(superblock.data() + Ext::Sb::kJournalInode, 0);
    return superblock;
}

TEST_P(Ext2FileSystemBuild, BuildsACleanFilesystemWhoseDirectoriesGrow)
{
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
        // Inode 2 is the root directory of an ext filesystem, so this makes /many.
        context.CreateExt2Dir(2, directory, "many", directoryInode(inodeSize, blockSize, c.extentDirectories).data());
        // These names take 36 bytes an entry: 8 of header and 25 to 27 of name, rounded up to
        // four. With 1K blocks 28 fit in a block, so 600 names need about 22 blocks, more than the
        // twelve an inode maps directly, and an indirect block comes into use. The 20 names of the
        // smallest case stay within one block.
        for (int i = 0; i < c.names; ++i) {
            const std::string name = "file-with-a-longer-name-" + std::to_string(i);
            ASSERT_EQ(context.LinkFile(directory, name, newEmptyFile(context), 0100644), 0) << name;
        }
        // The subdirectory comes after the files, so its entry is added to a directory that
        // already holds all its names.
        const std::uint32_t sub = fileSystem.AllocateInode();
        context.CreateExt2Dir(directory, sub, "sub", directoryInode(inodeSize, blockSize, c.extentDirectories).data());
        finish(context);

        // e2fsck runs twice, once for its text and once for its exit status. With -n it changes
        // nothing, so both runs see the same image, and -f makes it check a volume that is marked
        // clean.
        const std::string check = output("e2fsck -fn " + destination);
        EXPECT_EQ(run("e2fsck -fn " + destination), 0) << check;
        const std::string listing = debugfs(destination, "ls -l /many");
        EXPECT_NE(listing.find("file-with-a-longer-name-0\n"), std::string::npos);
        EXPECT_NE(listing.find("file-with-a-longer-name-" + std::to_string(c.names - 1) + "\n"), std::string::npos)
            << listing;
        EXPECT_NE(listing.find("sub"), std::string::npos);
        const std::string stat = debugfs(destination, "stat /many");
        // The three links are the entry in the root, the directory's own "." and the ".." of sub.
        // The files add none.
        EXPECT_NE(stat.find("Links: 3"), std::string::npos) << stat;
        // The root's "." and ".." both point to itself and /many adds a third link. The fourth
        // belongs to one more directory, which this test does not create by name.
        EXPECT_NE(debugfs(destination, "stat /").find("Links: 4"), std::string::npos);
    } catch (const Tovra::GError& e) {
        FAIL() << e.getText();
    }
}

// The sizes choose the number of groups. One bitmap block covers a group, so a group has 8192
// blocks of 1K or 32768 of 4K: 2 MB at 1K stays within one group, 40 MB makes five and 160 MB
// twenty. The case name becomes part of the test name, so it must be unique and hold no spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(
    Ext, Ext2FileSystemBuild,
    ::testing::Values(
        BuildCase{"Ext2Tiny1k", "-t ext2 -b 1024 -I 128", 2u << 20, 20, false},
        BuildCase{"Ext2Groups1kIndirect", "-t ext2 -b 1024 -I 128", 40u << 20, 600, false},
        BuildCase{"Ext3Groups4k", "-t ext3 -b 4096 -I 256", 300u << 20, 400, false},
        BuildCase{"Ext4Tiny4k", "-t ext4 -b 4096", 8u << 20, 200, true},
        BuildCase{"Ext4Groups1k", "-t ext4 -b 1024 -I 256", 30u << 20, 300, true},
        BuildCase{"Ext4SparseSuper2OrphanFile", "-t ext4 -b 1024 -O sparse_super2,orphan_file", 100u << 20, 50, true},
        BuildCase{"Ext4TwentyGroups1k", "-t ext4 -b 1024 -I 256", 160u << 20, 50, true},
        BuildCase{"Ext4Groups4kBlockMapped", "-t ext4 -b 4096 -O ^extent,^64bit", 200u << 20, 300, false}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

struct OptionCase {
    const char* name;
    const char* mkfs;
    std::uint64_t bytes;
    // Runs before the build and may change the options or the superblock, which is a copy in
    // memory; the source image is not touched.
    std::function<void(TestContext&, std::vector<std::uint8_t>& source)> setup;
    // Runs after the root is made, with the superblock as setup left it. It is not reached when
    // the build raises an error.
    std::function<void(TestContext&, const std::vector<std::uint8_t>& source, const std::string& image)> check;
    // Zero and an empty text mean that the case must raise nothing; both are compared exactly.
    int expectedError = 0;
    const char* expectedText = "";
};

class Ext2FileSystemOptions : public Tovra::Testing::EngineErrorFixture,
                              public ::testing::WithParamInterface<OptionCase> {};

// The journal is not stripped from the superblock here, so a case that ends in e2fsck has to use a
// source without one: ext2, or ext4 with ^has_journal.
TEST_P(Ext2FileSystemOptions, ShapeTheNewFilesystem)
{
    if (!haveExtTools())
        GTEST_SKIP() << "mke2fs, debugfs or e2fsck missing";
    const OptionCase& c = GetParam();
    TempFolder folder;
    const std::string source = folder.file("source.img");
    const std::string destination = folder.file("destination.img");
    ASSERT_EQ(run("truncate -s 16M " + source), 0);
    ASSERT_EQ(run(std::string("mke2fs -q -F ") + c.mkfs + " " + source), 0);
    std::vector<std::uint8_t> superblock = superBlockOf(source);
    TestContext context;
    c.setup(context, superblock);
    std::string text;
    const int error = Tovra::Testing::errorCodeOf([&] {
        try {
            buildDestination(context, destination, c.bytes, superblock);
            makeRoot(context, false);
            c.check(context, superblock, destination);
        } catch (const Tovra::GError& raised) {
            text = raised.getText();
            // The text is taken first and the same error is then raised again, because errorCodeOf
            // gives back only a number.
            throw;
        }
    });
    EXPECT_EQ(error, c.expectedError) << text;
    EXPECT_EQ(text, c.expectedText);
}

// Reads the new superblock in memory, not the image, so a check can use it before finish and also
// when nothing is written.
std::uint32_t field(const TestContext& context, std::size_t offset)
{
    return Core::loadLittleEndian32(context.getNewFileSystem()->superBlock() + offset);
}

void nothing(TestContext&, std::vector<std::uint8_t>&) {}

void syncedClean(TestContext& context, const std::string& image)
{
    finish(context);
    EXPECT_EQ(run("e2fsck -fn " + image), 0) << output("e2fsck -fn " + image);
}

INSTANTIATE_TEST_SUITE_P(
    Ext, Ext2FileSystemOptions,
    ::testing::Values(
        OptionCase{"TooSmallNamesTheType", "-t ext3 -b 1024", 64u << 10, nothing,
                   [](TestContext&, const std::vector<std::uint8_t>&, const std::string&) {},
                   static_cast<int>(Tovra::ERROR_LINUX_EXT2_PARTITION_TOO_SMALL), "Linux ext3 partition too small"},
        OptionCase{"SourceBeyondFourGiBlocksIsRefused", "-t ext4 -b 4096 -O 64bit", 64u << 20,
                   [](TestContext&, std::vector<std::uint8_t>& source) {
                       // A high word of 1 puts the block count at 2^32 or more, without the need
                       // for a volume that large.
                       Core::storeLittleEndian32(source.data() + Ext::Sb::kBlocksCountHigh, 1);
                   },
                   [](TestContext&, const std::vector<std::uint8_t>&, const std::string&) {},
                   static_cast<int>(Tovra::ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION),
                   "Unable to access Linux partition: it has blocks beyond 2^32"},
        OptionCase{"SourceOfNoGroupSizeIsRefused", "-t ext2 -b 1024", 64u << 20,
                   [](TestContext&, std::vector<std::uint8_t>& source) {
                       Core::storeLittleEndian32(source.data() + Ext::Sb::kBlocksPerGroup, 0);
                   },
                   [](TestContext&, const std::vector<std::uint8_t>&, const std::string&) {},
                   static_cast<int>(Tovra::ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION),
                   "Unable to access Linux partition: its superblock describes no usable geometry"},
        OptionCase{"ShortLastGroupIsDropped", "-t ext2 -b 1024", (3 * 8192 + 1 + 40) * 1024ull, nothing,
                   [](TestContext& c, const std::vector<std::uint8_t>&, const std::string& image) {
                       // At 1K the first group starts at block 1, which gives the extra 1. The
                       // size is 24617 blocks; the 40 after the third group are dropped and 24577
                       // remain.
                       EXPECT_EQ(field(c, Ext::Sb::kBlocksCount), 3u * 8192 + 1);
                       EXPECT_EQ(c.newFileSystem().getGroupCount(), 3);
                       syncedClean(c, image);
                   }},
        OptionCase{"ShortLastGroupIsKeptWithRoom", "-t ext2 -b 1024", (3 * 8192 + 1 + 1000) * 1024ull, nothing,
                   [](TestContext& c, const std::vector<std::uint8_t>&, const std::string& image) {
                       EXPECT_EQ(c.newFileSystem().getBlocksInLastGroup(), 1000u);
                       syncedClean(c, image);
                       // 24577 + 1000 = 25577. debugfs reads it from the image, so this has to
                       // follow syncedClean.
                       EXPECT_NE(debugfs(image, "stats").find("Block count:              25577"), std::string::npos);
                   }},
        OptionCase{"ReservedBlocksArePercentOfTheNewSize", "-t ext2 -b 1024", 40u << 20, nothing,
                   [](TestContext& c, const std::vector<std::uint8_t>&, const std::string&) {
                       // 40960 blocks at 5 percent give 2048, while the 16384 blocks of the source
                       // give only 819, so a count copied from the source would fail.
                       EXPECT_EQ(field(c, Ext::Sb::kReservedBlocks), 40u * 1024 * 5 / 100);
                   }},
        OptionCase{"SameReservedBlocksKeepTheSources", "-t ext2 -b 1024", 40u << 20,
                   [](TestContext& c, std::vector<std::uint8_t>&) { c.options.sameReservedBlocks = true; },
                   [](TestContext& c, const std::vector<std::uint8_t>& source, const std::string&) {
                       EXPECT_EQ(field(c, Ext::Sb::kReservedBlocks),
                                 Core::loadLittleEndian32(source.data() + Ext::Sb::kReservedBlocks));
                   }},
        OptionCase{"OnlineResizeOfZeroReservesNothing", "-t ext4 -b 4096 -O ^has_journal", 64u << 20,
                   [](TestContext& c, std::vector<std::uint8_t>&) { c.options.resizeRequested = true; },
                   [](TestContext& c, const std::vector<std::uint8_t>&, const std::string& image) {
                       EXPECT_EQ(c.newFileSystem().getReservedDescriptorBlocks(), 0u);
                       // The feature bit must go with the reserved blocks: the resize inode exists
                       // only to hold them.
                       EXPECT_EQ(field(c, Ext::Sb::kCompat) & Ext::Sb::kCompatResizeInode, 0u);
                       syncedClean(c, image);
                   }},
        OptionCase{"OnlineResizeIsCappedAtAQuarterBlock", "-t ext4 -b 1024 -O ^has_journal", 64u << 20,
                   [](TestContext& c, std::vector<std::uint8_t>&) {
                       c.options.resizeRequested = true;
                       // 2^30 MB is far more than the cap allows. A 1K block holds 256 block
                       // numbers of four bytes, hence the 256 expected below.
                       c.options.onlineResizeMb = 1 << 30;
                   },
                   [](TestContext& c, const std::vector<std::uint8_t>&, const std::string& image) {
                       EXPECT_EQ(c.newFileSystem().getReservedDescriptorBlocks(), 256u);
                       EXPECT_NE(field(c, Ext::Sb::kCompat) & Ext::Sb::kCompatResizeInode, 0u);
                       syncedClean(c, image);
                   }},
        OptionCase{"NoWriteKeepsTheSourceSizeAndWritesAndShowsNothing", "-t ext2 -b 1024", 40u << 20,
                   [](TestContext& c, std::vector<std::uint8_t>&) { c.options.noWrite = true; },
                   [](TestContext& c, const std::vector<std::uint8_t>&, const std::string& image) {
                       // The source's 16384 blocks, not the 40960 that the destination size would
                       // give.
                       EXPECT_EQ(field(c, Ext::Sb::kBlocksCount), 16u * 1024);
                       // Makes sure that the layout has reserved descriptor blocks before finish
                       // is called, so that the case covers them too.
                       ASSERT_NE(c.newFileSystem().getReservedDescriptorBlocks(), 0u);
                       finish(c);
                       // tr removes the zero bytes and wc counts what is left, so 0 means that no
                       // other byte reached the image.
                       EXPECT_EQ(output("tr -d '\\000' < " + image + " | wc -c"), "0\n");
                       // The streamed part is evaluated only when the check fails, so front() is
                       // never called on an empty list.
                       EXPECT_TRUE(c.messages.empty()) << c.messages.front();
                   }},
        OptionCase{"TheJournalKeepsItsInodeNumber", "-t ext2 -b 1024", 8u << 20,
                   [](TestContext&, std::vector<std::uint8_t>& source) {
                       // An ext2 source has no journal; the number is set by hand to see that the
                       // new filesystem keeps it free.
                       Core::storeLittleEndian32(source.data() + Ext::Sb::kJournalInode, 12);
                   },
                   [](TestContext& c, const std::vector<std::uint8_t>&, const std::string&) {
                       // Inode 12 is held for the journal, so the first one handed out after the
                       // root is made is 13.
                       EXPECT_EQ(c.newFileSystem().AllocateInode(), 13u);
                   }},
        OptionCase{"TheRoomOfMissingFlexMembersIsReleased", "-t ext4 -b 4096 -i 16384 -O ^has_journal",
                   20ull * 32768 * 4096, nothing,
                   [](TestContext& c, const std::vector<std::uint8_t>&, const std::string& image) {
                       Ext::Ext2FileSystem& fs = c.newFileSystem();
                       ASSERT_EQ(fs.getGroupCount(), 20);
                       // Groups 16 to 19 are the only members of the second flex group of 16, and
                       // their block bitmaps lie side by side from that of group 16.
                       for (std::uint32_t group = 16; group < 20; ++group)
                           EXPECT_EQ(fs.getBlockBitmap(group), fs.getBlockBitmap(16) + group - 16);
                       // Must be read before syncedClean, since the release being tested shows
                       // only after it.
                       const std::uint32_t freeBefore = fs.getFreeBlocks(16);
                       syncedClean(c, image);
                       // Twelve of the sixteen members do not exist. Each had room for two bitmaps
                       // and an inode table, all in group 16: with a table of 64 blocks, 12 * 66 =
                       // 792 blocks would come back.
                       EXPECT_EQ(fs.getFreeBlocks(16), freeBefore + 12 * (2 + fs.getInodeTableBlocks()));
                   }}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ExtTest
