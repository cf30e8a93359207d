/*
 * Checks the reader that lists the free extents of an XFS volume. ReadXfsSuperBlock comes first,
 * ReadXfsAGFBlock then gives a group's tree root, and ReadFreeExtents walks the tree from that
 * root. Filesystems made by mkfs.xfs are compared with what xfs_db prints, while small volumes
 * built in memory supply tree shapes and damage that mkfs.xfs does not make on request. A refused
 * tree leaves its reason in fault(), and a refused superblock has its reason in damage().
 */
#include "tovra/src/core/drivers/Xfs/XfsMetadataReader.h"

#include "XfsSyntheticVolume.h"
#include "XfsTestSupport.h"

#include <gtest/gtest.h>

namespace Tovra::Testing {
namespace {

using Xfs::XfsFreeExtent;
using Xfs::XfsMetadataReader;
using Xfs::XfsSuperBlock;
using Xfs::XfsTreeFault;

using Extents = std::vector<XfsFreeExtent>;

struct MadeFilesystem {
    // The start of the name is data as well as a label: the test expects isVersion5() exactly when
    // it begins with "v5".
    const char* name;
    std::uint64_t bytes;
    const char* options;
    // The unit the volume is read in, independent of the filesystem's own block size.
    std::uint32_t deviceBlock;
};

// Filesystems of both versions, several groups, 1 KiB and 4 KiB blocks,
// 4 KiB sectors, each read through 512-byte and 4096-byte device blocks.
const MadeFilesystem kMade[] = {
    {"v5 default", 64u << 20, "-d agcount=4", 512},
    {"v4", 64u << 20, "-m crc=0 -d agcount=2", 512},
    {"v5 1 KiB blocks", 48u << 20, "-b size=1024 -d agcount=3", 512},
    {"v5 4 KiB sectors", 64u << 20, "-s size=4096 -d agcount=4", 4096},
    {"v4 512-byte blocks", 32u << 20, "-m crc=0 -b size=512 -d agcount=2", 512},
    {"v5 read in 4 KiB units", 64u << 20, "-d agcount=4", 4096},
};

TEST(XfsMetadataReader, ReadsWhatXfsDbReadsOfMadeFilesystems)
{
    // The expected values come from the tools, so a machine without them skips the test instead of
    // failing it.
    if (!haveXfsTools())
        GTEST_SKIP() << "mkfs.xfs, xfs_db or xfs_repair not installed";
    for (const MadeFilesystem& made : kMade) {
        SCOPED_TRACE(made.name);
        // The folder's name depends on the process and the test, so each pass reuses the same
        // path. Leaving the loop body removes it before the next filesystem is made.
        XfsScratch scratch;
        const auto image = makeXfs(scratch, "fs.img", made.bytes, made.options);
        // The reader works on a copy in memory; xfs_db goes on reading the file itself.
        MemoryXfsVolume volume(readBytes(image), made.deviceBlock);
        XfsMetadataReader reader(volume);
        XfsSuperBlock sb;
        ASSERT_TRUE(reader.ReadXfsSuperBlock(sb));
        EXPECT_EQ(sb.blockSize, superBlockField(image, "blocksize"));
        EXPECT_EQ(sb.totalBlocks, superBlockField(image, "dblocks"));
        EXPECT_EQ(sb.groupBlocks, superBlockField(image, "agblocks"));
        EXPECT_EQ(sb.groupCount, superBlockField(image, "agcount"));
        EXPECT_EQ(sb.sectorSize, superBlockField(image, "sectsize"));
        EXPECT_EQ(sb.isVersion5(), std::string(made.name).rfind("v5", 0) == 0);
        // The blocks are multiplied out to bytes before the division by 1024, because a 512-byte
        // block is less than one KiB.
        EXPECT_EQ(sb.usedKiB(),
                  (superBlockField(image, "dblocks") - superBlockField(image, "fdblocks")) * sb.blockSize / 1024);

        for (std::uint32_t group = 0; group < sb.groupCount; ++group) {
            SCOPED_TRACE(testing::Message() << "group " << group);
            std::uint32_t root = 0;
            ASSERT_TRUE(reader.ReadXfsAGFBlock(group, root));
            Extents list;
            // The list must match record for record, in tree order, so a merged, missing or
            // reordered extent fails the comparison.
            ASSERT_TRUE(reader.ReadFreeExtents(group, root, list)) << describeTreeFault(reader.fault());
            EXPECT_EQ(list, freeExtents(image, group));
        }
    }
}

TEST(XfsMetadataReader, WalksTreesInPointerOrderWithTheVersionsHeader)
{
    // The versions differ in the length of the tree block header, 16 bytes in version 4 and 56 in
    // version 5, which moves each record and pointer behind it.
    for (const bool v5 : {false, true}) {
        SCOPED_TRACE(v5 ? "version 5" : "version 4");
        SyntheticGeometry g;
        g.version5 = v5;
        SyntheticXfs fs(g);
        fs.leaf(0, 1, {{100, 20}, {500, 8}});
        // The volume takes its own copy of the bytes, so the blocks written to fs further down
        // need a second volume and reader.
        MemoryXfsVolume single(fs.bytes(), 512);
        XfsMetadataReader reader(single);
        XfsSuperBlock sb;
        ASSERT_TRUE(reader.ReadXfsSuperBlock(sb));
        Extents list;
        ASSERT_TRUE(reader.ReadFreeExtents(0, 1, list));
        EXPECT_EQ(list, (Extents{{100, 20}, {500, 8}}));

        // Two levels: the leaves in the order of the root's pointers.
        fs.node(0, 2, 1, {5, 3, 4});
        // Block 5 is the first pointer though its number is the highest; a walk by block number
        // would return {20, 5} first.
        fs.leaf(0, 5, {{10, 2}});
        fs.leaf(0, 3, {{20, 5}, {30, 1}});
        // An empty leaf adds nothing to the list and is no fault.
        fs.leaf(0, 4, {});
        MemoryXfsVolume twoLevels(fs.bytes(), 512);
        XfsMetadataReader walker(twoLevels);
        ASSERT_TRUE(walker.ReadXfsSuperBlock(sb));
        // The list still holds the two extents of the single leaf.
        list.clear();
        ASSERT_TRUE(walker.ReadFreeExtents(0, 2, list)) << describeTreeFault(walker.fault());
        EXPECT_EQ(list, (Extents{{10, 2}, {20, 5}, {30, 1}}));
    }
}

TEST(XfsMetadataReader, DamagedTreesAreReportedNotFollowed)
{
    // Each damage changes an otherwise good volume, root is the block the walk starts at, and
    // fault is the one reason the reader has to give.
    struct Case {
        const char* what;
        void (*damage)(SyntheticXfs&);
        std::uint32_t root;
        XfsTreeFault fault;
    };
    // The volume has one version 5 group of blocks 0 to 999. A 4096-byte leaf has room for (4096 -
    // 56) / 8 = 505 records and a node for (4096 - 56) / 12 = 336 pointers, so 600 and 400 are too
    // many. Root 1000 is the first block outside. The node that points at itself also has the
    // wrong level for a child, yet the revisit is what must be reported.
    const Case cases[] = {
        {"a leaf with more records than a block holds", [](SyntheticXfs& fs) { fs.setRecordCount(0, 1, 600); }, 1,
         XfsTreeFault::TooManyRecords},
        {"a node with more pointers than a block holds",
         [](SyntheticXfs& fs) {
             fs.node(0, 2, 1, {3});
             fs.setRecordCount(0, 2, 400);
         },
         2, XfsTreeFault::TooManyRecords},
        {"a root outside the group", [](SyntheticXfs&) {}, 1000, XfsTreeFault::BlockOutsideGroup},
        {"a child outside the group", [](SyntheticXfs& fs) { fs.node(0, 2, 1, {4000000}); }, 2,
         XfsTreeFault::BlockOutsideGroup},
        {"a node that points at itself", [](SyntheticXfs& fs) { fs.node(0, 2, 1, {2}); }, 2,
         XfsTreeFault::BlockRevisited},
        {"two pointers to one leaf",
         [](SyntheticXfs& fs) {
             // The leaf itself is good, so the second visit to it is all there is to report.
             fs.node(0, 2, 1, {3, 3});
             fs.leaf(0, 3, {});
         },
         2, XfsTreeFault::BlockRevisited},
        {"a root deeper than any tree", [](SyntheticXfs& fs) { fs.node(0, 2, 60000, {3}); }, 2,
         XfsTreeFault::WrongLevel},
        {"a child two levels down",
         [](SyntheticXfs& fs) {
             // A root of level 2 needs children of level 1, and a leaf has level 0.
             fs.node(0, 2, 2, {3});
             fs.leaf(0, 3, {{5, 1}});
         },
         2, XfsTreeFault::WrongLevel},
        {"an extent past the group",
         [](SyntheticXfs& fs) {
             // 990 + 20 = 1010 runs past the 1000 blocks of the group.
             fs.leaf(0, 1, {{990, 20}});
         },
         1, XfsTreeFault::ExtentOutsideGroup},
        {"an empty extent",
         [](SyntheticXfs& fs) {
             fs.leaf(0, 1, {{10, 0}});
         },
         1, XfsTreeFault::ExtentOutsideGroup},
        {"overlapping extents",
         [](SyntheticXfs& fs) {
             // The first extent ends at 10 + 10 = 20, behind the start of the second at 15.
             fs.leaf(0, 1, {{10, 10}, {15, 2}});
         },
         1, XfsTreeFault::ExtentsOutOfOrder},
        {"leaves out of order",
         [](SyntheticXfs& fs) {
             // Each leaf is in order by itself; the fault shows only when 40 is compared with the
             // extent from the leaf before.
             fs.node(0, 2, 1, {3, 4});
             fs.leaf(0, 3, {{50, 1}});
             fs.leaf(0, 4, {{40, 1}});
         },
         2, XfsTreeFault::ExtentsOutOfOrder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticXfs fs(SyntheticGeometry{});
        c.damage(fs);
        MemoryXfsVolume volume(fs.bytes(), 512);
        XfsMetadataReader reader(volume);
        XfsSuperBlock sb;
        // The superblock is intact in each case, so a failure further down comes from the tree.
        ASSERT_TRUE(reader.ReadXfsSuperBlock(sb));
        Extents list;
        EXPECT_FALSE(reader.ReadFreeExtents(0, c.root, list));
        EXPECT_EQ(reader.fault(), c.fault) << describeTreeFault(reader.fault());
    }
}

TEST(XfsMetadataReader, SuperBlocksTheDriverCannotCopyAreDeclined)
{
    // The damage gets the raw bytes of the superblock, which is the start of the volume.
    struct Case {
        const char* what;
        void (*damage)(std::uint8_t* sb);
    };
    // Undamaged, the fields agree: 1000 blocks of 4096 bytes in one group of 1000, 512-byte
    // sectors, logs 12, 9 and 10. With 1001 blocks one group falls short, and with two groups the
    // second would start past the end. The AG log must be the smallest that covers 1000 blocks: 9
    // gives 512, 11 gives twice the 1024 that suffice.
    const Case cases[] = {
        {"no XFSB", [](std::uint8_t* sb) { sb[0] = 'Y'; }},
        {"block size 0", [](std::uint8_t* sb) { Core::storeBigEndian32(sb + 4, 0); }},
        {"block size above the buffer",
         [](std::uint8_t* sb) {
             // Size and log change together, 2^16 = 65536, so that the size is refused for itself
             // and not for a log that disagrees.
             Core::storeBigEndian32(sb + 4, 65536);
             sb[120] = 16;
         }},
        {"block size not a power of two", [](std::uint8_t* sb) { Core::storeBigEndian32(sb + 4, 3072); }},
        {"block log not the block size", [](std::uint8_t* sb) { sb[120] = 40; }},
        {"AG size 0", [](std::uint8_t* sb) { Core::storeBigEndian32(sb + 84, 0); }},
        {"AG count 0", [](std::uint8_t* sb) { Core::storeBigEndian32(sb + 88, 0); }},
        {"groups short of the filesystem", [](std::uint8_t* sb) { Core::storeBigEndian64(sb + 8, 1001); }},
        {"more groups than the filesystem", [](std::uint8_t* sb) { Core::storeBigEndian32(sb + 88, 2); }},
        {"sector size 0", [](std::uint8_t* sb) { Core::storeBigEndian16(sb + 102, 0); }},
        {"sector above the block", [](std::uint8_t* sb) { Core::storeBigEndian16(sb + 102, 8192); }},
        {"more free blocks than blocks", [](std::uint8_t* sb) { Core::storeBigEndian64(sb + 144, 1001); }},
        {"sector log not the sector size", [](std::uint8_t* sb) { sb[121] = 12; }},
        {"AG log below the AG size", [](std::uint8_t* sb) { sb[124] = 9; }},
        {"AG log above the AG size", [](std::uint8_t* sb) { sb[124] = 11; }},
        {"AG log out of range", [](std::uint8_t* sb) { sb[124] = 200; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticXfs fs(SyntheticGeometry{});
        c.damage(fs.bytes().data());
        MemoryXfsVolume volume(fs.bytes(), 512);
        XfsMetadataReader reader(volume);
        XfsSuperBlock sb;
        EXPECT_FALSE(reader.ReadXfsSuperBlock(sb));
        const XfsSuperBlock parsed = XfsSuperBlock::parse(fs.bytes().data());
        // Without the magic there is no XFS superblock to call damaged, so damage() stays null for
        // the first case and is set for the others.
        EXPECT_EQ(parsed.damage() != nullptr, parsed.hasMagic()) << "a damage named for a superblock with the magic";
    }
    {
        SCOPED_TRACE("a filesystem larger than its partition");
        SyntheticXfs fs(SyntheticGeometry{});
        // One block less than the 1000 the superblock claims.
        Bytes cut(fs.bytes().begin(), fs.bytes().begin() + 999 * 4096);
        MemoryXfsVolume volume(cut, 512);
        XfsMetadataReader reader(volume);
        XfsSuperBlock sb;
        EXPECT_FALSE(reader.ReadXfsSuperBlock(sb));
    }
    {
        SCOPED_TRACE("unknown version and feature bits are no reason to decline");
        SyntheticXfs fs(SyntheticGeometry{});
        // The low four bits hold the version number, so 0xFFF5 is still version 5 with the other
        // bits set.
        Core::storeBigEndian16(fs.bytes().data() + 100, 0xFFF5);
        Core::storeBigEndian32(fs.bytes().data() + 216, 0xFFFFFFFF);
        MemoryXfsVolume volume(fs.bytes(), 512);
        XfsMetadataReader reader(volume);
        XfsSuperBlock sb;
        EXPECT_TRUE(reader.ReadXfsSuperBlock(sb));
    }
}

TEST(XfsMetadataReader, UsedSizeInKiB)
{
    XfsSuperBlock sb;
    sb.blockLog = 12;
    sb.blockSize = 4096;
    sb.totalBlocks = 1000000;
    sb.freeBlocks = 600000;
    // (1000000 - 600000) blocks of 4 KiB.
    EXPECT_EQ(sb.usedKiB(), 1600000u);
    // Only the log changes and blockSize stays 4096, so the result shows that usedKiB() goes by
    // blockLog: 3 * 512 = 1536 bytes, rounded down to 1 KiB.
    sb.blockLog = 9;
    sb.totalBlocks = 3;
    sb.freeBlocks = 0;
    EXPECT_EQ(sb.usedKiB(), 1u);
}

} // namespace
} // namespace Tovra::Testing
