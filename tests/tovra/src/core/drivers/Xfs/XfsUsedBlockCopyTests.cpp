/*
 * Checks the copy of an XFS volume's used blocks to another volume. findRuns turns the free
 * extents of the groups into runs of used blocks, and copy then moves those runs and reports
 * progress. The source is a synthetic volume, and the destination is filled with one old value and
 * logs its writes, so the tests can compare contents, untouched blocks and the exact sequence of
 * writes. Damage must be found before anything is written, and the no-write option must still read
 * and count.
 */
#include "tovra/src/core/drivers/Xfs/XfsUsedBlockCopy.h"

#include "XfsSyntheticVolume.h"
#include "XfsTestSupport.h"

#include <gtest/gtest.h>

#include <utility>

namespace Tovra::Testing {
namespace {

using Xfs::XfsBlockRun;
using Xfs::XfsMetadataReader;
using Xfs::XfsSuperBlock;
using Xfs::XfsUsedBlockCopy;

using Runs = std::vector<XfsBlockRun>;
using Leaf = std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>;

// Above the 0 to 199 that fillBlocks writes, so a filled block cannot be mistaken for old data.
constexpr std::uint8_t kOld = 0xEE;

// A destination that keeps the order and size of its writes.
class RecordingVolume : public MemoryXfsVolume {
public:
    using MemoryXfsVolume::MemoryXfsVolume;
    // The base class goes first: a write out of range throws there and is not logged.
    void write(std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes) override
    {
        MemoryXfsVolume::write(first, count, bytes);
        log.emplace_back(first, count);
    }
    // First block and count, in the destination's own units.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> log;
};

// Filesystems of 3000 blocks of 4 KiB (12 MiB): whole runs go in 4 MiB
// transfers, the rest of a run in one more.
SyntheticGeometry geometry(std::uint32_t groups)
{
    SyntheticGeometry g;
    g.totalBlocks = 3000;
    g.groupCount = groups;
    // The division has to come out even, as it does for the one and two groups used here, or the
    // groups would not cover the 3000 blocks.
    g.groupBlocks = 3000 / groups;
    return g;
}

// Every block but the groups' headers and tree roots different from its
// neighbours and from kOld.
void fillBlocks(SyntheticXfs& fs, std::uint32_t groupBlocks)
{
    // Blocks 0 and 1 of each group hold the superblock or AGF and the tree root; filling them
    // would leave the reader nothing to parse.
    Bytes& bytes = fs.bytes();
    for (std::uint64_t b = 0; b < 3000; ++b)
        if (b % groupBlocks >= 2)
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(b * 4096), 4096,
                        static_cast<std::uint8_t>(b % 200));
}

TEST(XfsUsedBlockCopy, CopiesTheUsedRunsInLargeWritesInBlockOrderAndLeavesTheRest)
{
    // The leaves use block numbers within their group, the runs use those of the whole volume.
    // group1 is ignored when there is one group.
    struct Case {
        const char* what;
        std::uint32_t groups;
        Leaf group0;
        Leaf group1;
        Runs runs;
    };
    // In the last case group 1 starts at block 1500, so its free extent {20, 10} is 1520 to 1529.
    // The run from 15 goes on over the group boundary up to 1519, which makes 1505 blocks in one
    // run.
    const Case cases[] = {
        {"no free extent", 1, {}, {}, {{0, 3000}}},
        {"free extents inside and at the end", 1, {{100, 50}, {2000, 1000}}, {}, {{0, 100}, {150, 1850}}},
        {"a free extent at block 0 and blocks after the last", 1, {{0, 1}, {2500, 10}}, {}, {{1, 2499}, {2510, 490}}},
        {"runs across groups", 2, {{10, 5}}, {{20, 10}}, {{0, 10}, {15, 1505}, {1530, 1470}}},
    };
    // Source and destination sectors of 512 bytes and 4 KiB.
    const std::pair<std::uint32_t, std::uint32_t> sectors[] = {{512, 512}, {512, 4096}, {4096, 512}};
    for (const Case& c : cases) {
        for (const auto& [sourceUnit, unit] : sectors) {
            SCOPED_TRACE(testing::Message() << c.what << ", source sectors " << sourceUnit << ", destination "
                                            << unit);
            const SyntheticGeometry g = geometry(c.groups);
            SyntheticXfs fs(g);
            fillBlocks(fs, g.groupBlocks);
            // The leaves must be in place before the source volume takes its copy of the bytes.
            fs.leaf(0, 1, c.group0);
            if (c.groups > 1)
                fs.leaf(1, 1, c.group1);
            MemoryXfsVolume source(fs.bytes(), sourceUnit);
            // A destination larger than the source, holding old data.
            RecordingVolume destination(Bytes(fs.bytes().size() + 64 * 4096, kOld), unit);
            XfsMetadataReader reader(source);
            XfsSuperBlock sb;
            ASSERT_TRUE(reader.ReadXfsSuperBlock(sb));
            std::uint64_t progress = 0;
            Xfs::XfsCopyOptions options;
            // Each call reports the sectors since the last one, so the test adds them up.
            options.progress = [&progress](std::uint64_t sectors) { progress += sectors; };
            XfsUsedBlockCopy copy(reader, destination, options);
            ASSERT_TRUE(copy.findRuns());
            EXPECT_EQ(copy.runs(), c.runs);
            copy.copy();

            // The 3000 blocks of the filesystem and the 64 the destination has beyond it, which
            // must keep their old data too.
            std::vector<bool> used(3064, false);
            std::uint64_t blocks = 0;
            for (const XfsBlockRun& run : c.runs) {
                for (std::uint64_t b = run.first; b < run.first + run.count; ++b)
                    used[b] = true;
                blocks += run.count;
            }
            for (std::uint64_t b = 0; b < used.size(); ++b) {
                const std::uint8_t* got = destination.bytes().data() + b * 4096;
                if (used[b])
                    ASSERT_EQ(0, std::memcmp(got, fs.bytes().data() + b * 4096, 4096)) << "block " << b;
                else
                    ASSERT_EQ(Bytes(got, got + 4096), Bytes(4096, kOld)) << "free block " << b << " was written";
            }
            // Sectors are 512 bytes here, 8 to a block, whatever the sectors of the two volumes
            // are.
            EXPECT_EQ(progress, blocks * 8);
            EXPECT_EQ(copy.runSectors(), blocks * 8);

            // One write per 4 MiB of a run and one for its rest, in block order.
            const std::uint64_t per = 4096 / unit;
            // 1024 blocks of 4 KiB make 4 MiB. The run {150, 1850} gives 1024 blocks at 150 and
            // 826 at 1174; with 512-byte units that is {1200, 8192} and {9392, 6608}.
            std::vector<std::pair<std::uint64_t, std::uint32_t>> expected;
            for (const XfsBlockRun& run : c.runs)
                for (std::uint64_t b = run.first; b < run.first + run.count; b += 1024)
                    expected.emplace_back(b * per,
                                          static_cast<std::uint32_t>(std::min<std::uint64_t>(1024, run.first + run.count - b) * per));
            EXPECT_EQ(destination.log, expected);
        }
    }
}

TEST(XfsUsedBlockCopy, ADamagedTreeOrAgfFindsNoRunsAndNoWriteCopiesNothing)
{
    struct Case {
        const char* what;
        void (*damage)(SyntheticXfs&);
    };
    // The damage is all in group 1, behind a good group 0, so runs found for the first group must
    // not be left over when the second fails.
    const Case cases[] = {
        {"an AGF without its magic", [](SyntheticXfs& fs) { fs.at(1, 0)[512] = 0; }},
        {"a leaf with more records than it holds", [](SyntheticXfs& fs) { fs.setRecordCount(1, 1, 4000); }},
        {"a root outside its group", [](SyntheticXfs& fs) { fs.setRoot(1, 5000); }},
        {"overlapping free extents", [](SyntheticXfs& fs) { fs.leaf(1, 1, {{10, 20}, {15, 5}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticXfs fs(geometry(2));
        c.damage(fs);
        MemoryXfsVolume source(fs.bytes(), 512);
        RecordingVolume destination(Bytes(fs.bytes().size(), kOld), 512);
        XfsMetadataReader reader(source);
        XfsSuperBlock sb;
        // The superblock is still good, so it is findRuns that has to refuse.
        ASSERT_TRUE(reader.ReadXfsSuperBlock(sb));
        XfsUsedBlockCopy copy(reader, destination, {});
        EXPECT_FALSE(copy.findRuns());
        EXPECT_NE(copy.damage(), nullptr);
        EXPECT_TRUE(copy.runs().empty());
        EXPECT_EQ(destination.writes, 0);
    }

    SyntheticXfs fs(geometry(2));
    // Blocks 1600 to 1799 of the volume are free, which leaves 2800 used.
    fs.leaf(1, 1, {{100, 200}});
    MemoryXfsVolume source(fs.bytes(), 512);
    RecordingVolume destination(Bytes(fs.bytes().size(), kOld), 512);
    XfsMetadataReader reader(source);
    XfsSuperBlock sb;
    ASSERT_TRUE(reader.ReadXfsSuperBlock(sb));
    std::uint64_t progress = 0;
    Xfs::XfsCopyOptions options;
    options.noWrite = true;
    options.progress = [&progress](std::uint64_t sectors) { progress += sectors; };
    XfsUsedBlockCopy copy(reader, destination, options);
    ASSERT_TRUE(copy.findRuns());
    copy.copy();
    EXPECT_EQ(progress, 2800u * 8) << "every used block read and counted";
    EXPECT_EQ(destination.writes, 0);
    // The contents are compared as well as the count of writes, over the whole destination.
    EXPECT_EQ(destination.bytes(), Bytes(fs.bytes().size(), kOld));
}

} // namespace
} // namespace Tovra::Testing
