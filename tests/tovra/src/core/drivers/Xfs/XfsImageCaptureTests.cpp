/*
 * Captures in-memory XFS volumes into a byte stream and checks the stream's layout, contents and
 * errors. The fixture's capture() reads the superblock, has a header record written and then the
 * runs, and returns the bytes; the tests pick these apart by offset, with a 10-byte head in front
 * of a record's own data. The password lives outside the fixture and is read through
 * currentImageKey() when a capture starts, so a test that needs one sets it before capturing and
 * clears it again afterwards.
 */
#include "tovra/src/core/drivers/Xfs/XfsImageCapture.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "XfsImageStreams.h"
#include "XfsSyntheticVolume.h"
#include "XfsTestSupport.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/drivers/Xfs/XfsMessageIds.h"

#include <gtest/gtest.h>

namespace Tovra::Testing {
namespace {

using Xfs::XfsImageCapture;
using Xfs::XfsMetadataReader;
using Xfs::XfsSmartHeader;
using Xfs::XfsSuperBlock;

class XfsImageCaptureTest : public EngineErrorFixture {
protected:
    // The stream of a capture of the volume: header and runs.
    static Bytes capture(MemoryXfsVolume& volume, bool scramble = true)
    {
        XfsMetadataReader reader(volume);
        XfsSuperBlock sb;
        // A fatal assertion can't stand here, as gtest's ASSERT macros return without a value and
        // this function returns Bytes. After a failed read the capture still goes on with whatever
        // sb holds.
        EXPECT_TRUE(reader.ReadXfsSuperBlock(sb));
        MemoryImageWriter writer;
        Xfs::XfsCaptureOptions options;
        options.key = currentImageKey();
        options.scrambleData = scramble;
        XfsImageCapture capture(writer, options);
        capture.DumpHeader(XfsSmartHeader::of(sb));
        capture.DumpDataSectorList(reader);
        return writer.stream;
    }
};

TEST_F(XfsImageCaptureTest, RunsCoverEveryBlockOutsideTheFreeExtents)
{
    using Runs = std::vector<ParsedRun>;
    using Leaf = std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>;
    // The extents of group0 and group1 are numbered within their group, while runs count blocks
    // from the start of the filesystem. With two groups of 500 blocks, {20, 10} in the second
    // group frees blocks 520 to 529, so the run from 15 holds 505 blocks and the next one starts
    // at 530.
    struct Case {
        const char* what;
        std::uint32_t groups;
        Leaf group0;
        Leaf group1;
        Runs runs;
    };
    // A free extent at block 0 still yields a leading run of no blocks, {0, 0}. At the other end
    // no empty run is written: when the last extent ends at block 1000, the run before it is the
    // last.
    const Case cases[] = {
        {"the last free extent reaches the end", 1, {{100, 50}, {900, 100}}, {}, {{0, 100}, {150, 750}}},
        {"blocks after the last free extent", 1, {{100, 50}, {800, 100}}, {}, {{0, 100}, {150, 650}, {900, 100}}},
        {"a free extent at block 0", 1, {{0, 10}}, {}, {{0, 0}, {10, 990}}},
        {"no free extent", 1, {}, {}, {{0, 1000}}},
        {"runs across groups", 2, {{10, 5}}, {{20, 10}}, {{0, 10}, {15, 505}, {530, 470}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticGeometry g;
        g.groupCount = c.groups;
        // Both group counts used, 1 and 2, divide 1000 evenly, so the total stays at 1000 blocks
        // in every case.
        g.groupBlocks = 1000 / c.groups;
        SyntheticXfs fs(g);
        // The trees' roots sit at block 1 of each group, inside the first
        // run of every case but the one that frees block 0.
        fs.leaf(0, 1, c.group0);
        if (c.groups > 1)
            fs.leaf(1, 1, c.group1);
        MemoryXfsVolume volume(fs.bytes(), 512);
        const Bytes stream = capture(volume);

        // 34 bytes are a record head of 10 and the header's 24; the checks below read that far, so
        // a shorter stream has to stop the test here.
        ASSERT_GE(stream.size(), 34u);
        EXPECT_EQ(stream[0], Xfs::kXfsHeaderRecord);
        const XfsSmartHeader header = XfsSmartHeader::decode(stream.data() + 10);
        EXPECT_EQ(header.signature, -15);
        EXPECT_EQ(header.groupCount, c.groups);
        EXPECT_EQ(header.groupBlocks, g.groupBlocks);
        EXPECT_EQ(header.blockSize, 4096u);
        EXPECT_EQ(header.totalBlocks, 1000u);
        std::size_t end = 0;
        EXPECT_EQ(parseRuns(stream, 4096, end), c.runs);
        EXPECT_EQ(end, stream.size()) << "the end head closes the stream";
        EXPECT_EQ(Bytes(stream.end() - 10, stream.end()), Bytes(10, 0));
    }
}

TEST_F(XfsImageCaptureTest, AMadeFilesystemGoesInWithItsUsedBlocksAsTheyAre)
{
    if (!haveXfsTools())
        GTEST_SKIP() << "mkfs.xfs, xfs_db or xfs_repair not installed";
    for (const char* options : {"-d agcount=4", "-m crc=0 -b size=1024 -d agcount=3"}) {
        SCOPED_TRACE(options);
        XfsScratch scratch;
        const auto image = makeXfs(scratch, "fs.img", 64u << 20, options);
        const Bytes bytes = readBytes(image);
        MemoryXfsVolume volume(bytes, 512);
        const Bytes stream = capture(volume);
        const std::uint32_t size = static_cast<std::uint32_t>(superBlockField(image, "blocksize"));
        std::size_t end = 0;
        std::uint64_t copied = 0;
        // Follows the stream by hand beside parseRuns: past the header record and its CRC record,
        // then for each run past its head, its blocks and its own CRC record.
        std::uint64_t at = 10 + Xfs::kXfsHeaderLength + kCrcRecordBytes;
        for (const ParsedRun& run : parseRuns(stream, size, end)) {
            at += 10 + Xfs::kXfsRunLength;
            for (std::uint64_t b = run.first; b < run.first + run.count; ++b, at += size)
                ASSERT_EQ(0, std::memcmp(stream.data() + at, bytes.data() + b * size, size)) << "block " << b;
            at += kCrcRecordBytes;
            copied += run.count;
        }
        // Every block but those of the trees' free extents (the free lists are copied too).
        std::uint64_t tree = 0;
        // The expected count comes from the extents in the trees rather than from the superblock's
        // free count, which also includes blocks the capture copies.
        for (std::uint32_t group = 0; group < superBlockField(image, "agcount"); ++group)
            for (const auto& e : freeExtents(image, group))
                tree += e.count;
        EXPECT_EQ(copied, superBlockField(image, "dblocks") - tree);
        EXPECT_EQ(end, stream.size());
    }
}

TEST_F(XfsImageCaptureTest, WithAPasswordBlockContentsAreScrambled)
{
    SyntheticXfs fs(SyntheticGeometry{});
    // Block 300 lies past the first megabyte of the run, which is read and written in one piece.
    for (const std::uint32_t block : {50u, 300u})
        std::memset(fs.at(0, block), 0x5A, 4096);
    // Freeing blocks 400 to 999 leaves a single run that starts at block 0, so a block's number is
    // also its index in the run's data and the offset below can be computed directly.
    fs.leaf(0, 1, {{400, 600}});
    MemoryXfsVolume volume(fs.bytes(), 512);
    const Bytes clear = capture(volume);
    PwdSetPassword("secret", 1);
    Bytes scrambled = capture(volume);
    PwdSetPassword(nullptr, 0);
    ASSERT_EQ(scrambled.size(), clear.size());
    for (const std::size_t block : {std::size_t{50}, std::size_t{300}}) {
        SCOPED_TRACE(block);
        const std::size_t at = 10 + 24 + kCrcRecordBytes + 10 + 24 + block * 4096;
        EXPECT_EQ(clear[at], 0x5A);
        EXPECT_NE(0, std::memcmp(scrambled.data() + at, clear.data() + at, 4096));
        // Each block is scrambled on its own, from the key.
        PwdSetPassword("secret", 1);
        PwdDecrypt(scrambled.data() + at, 4096);
        PwdSetPassword(nullptr, 0);
        EXPECT_EQ(0, std::memcmp(scrambled.data() + at, clear.data() + at, 4096));
    }
}

TEST_F(XfsImageCaptureTest, AMissingAgfOrADamagedTreeFailsTheCapture)
{
    {
        SCOPED_TRACE("no XAGF in the second group");
        SyntheticGeometry g;
        g.groupCount = 2;
        g.groupBlocks = 500;
        SyntheticXfs fs(g);
        // The AGF starts at byte 512 of the group's first block; clearing the first byte of its
        // magic leaves the group without a recognisable one.
        fs.at(1, 0)[512] = 0;
        MemoryXfsVolume volume(fs.bytes(), 512);
        EXPECT_EQ(errorCodeOf([&] { capture(volume); }),
                  static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION));
    }
    {
        SCOPED_TRACE("a tree that loops");
        SyntheticXfs fs(SyntheticGeometry{});
        // The root is moved to block 2, and the node there names block 2 as its child, so a walk
        // down the tree would go round forever unless it notices.
        fs.setRoot(0, 2);
        fs.node(0, 2, 1, {2});
        MemoryXfsVolume volume(fs.bytes(), 512);
        EXPECT_EQ(errorCodeOf([&] { capture(volume); }), static_cast<int>(ERROR_XFS_FREE_SPACE_TREE_DAMAGED));
    }
}

TEST_F(XfsImageCaptureTest, TheBootTrackIsTheDisksFirst2048Sectors)
{
    MemoryDisk disk(4096);
    // Adding the sector number makes neighbouring sectors differ, so a sector that is skipped,
    // repeated or swapped with its neighbour shows up. The disk is larger than the track, so the
    // size check below also proves that the capture stops at 2048 sectors.
    for (std::size_t i = 0; i < disk.bytes.size(); ++i)
        disk.bytes[i] = static_cast<std::uint8_t>(i / 512 + i);
    MemoryImageWriter writer;
    XfsImageCapture(writer, {}).DumpBootTrack(disk);
    ASSERT_EQ(writer.stream.size(), 10u + 12u + 2048u * 512u + kCrcRecordBytes);
    EXPECT_EQ(writer.stream[0], Xfs::kXfsBootTrackRecord);
    // 0xFFFFFFF3 is -13 as a signed 32-bit number. It opens the track's 12 bytes of record data,
    // and the sectors follow at 10 + 12 = 22.
    EXPECT_EQ(Core::loadLittleEndian32(writer.stream.data() + 10), 0xFFFFFFF3u);
    EXPECT_EQ(Bytes(writer.stream.begin() + 22, writer.stream.end() - kCrcRecordBytes),
              Bytes(disk.bytes.begin(), disk.bytes.begin() + 2048 * 512));
}

} // namespace
} // namespace Tovra::Testing
