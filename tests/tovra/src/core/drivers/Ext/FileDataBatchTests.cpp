// File data planned across files and read in batches: disk order, each
// block once, the cut between batches and at the end of a group, gaps,
// holes, failed reads, and the next batch read while the current is taken.
#include "tovra/src/core/drivers/Ext/FileDataBatch.h"

#include "TestSupport/WaitedAsyncIo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Tovra::Ext::FileDataBatch;

constexpr std::uint32_t kBlock = 16;

// A disk whose every byte names its block, counting the reads of each block.
struct FakeDisk {
    std::map<std::uint64_t, int> readsOf;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
    std::set<std::uint64_t> bad;

    FileDataBatch::Reader reader()
    {
        return [this](std::uint64_t first, std::uint64_t count, std::uint8_t* buffer) {
            reads.emplace_back(first, count);
            for (std::uint64_t b = first; b < first + count; ++b)
                if (bad.count(b) != 0)
                    return false;
            for (std::uint64_t b = first; b < first + count; ++b) {
                ++readsOf[b];
                std::memset(buffer + (b - first) * kBlock, static_cast<int>(b & 0xFF), kBlock);
            }
            return true;
        };
    }
};

// How a read started ahead ends: whole, with an error, or fewer bytes than asked.
enum class Ends { Whole, Error, Short };

// The reads started ahead, each finishing when waited for (or not started at all).
struct LaterReads {
    explicit LaterReads(FakeDisk& d, Ends e = Ends::Whole, bool s = true)
        : disk(d), ends(e), start(s)
    {
    }
    FakeDisk& disk;
    Ends ends;
    bool start;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> started;
    std::vector<std::shared_ptr<Tovra::Testing::WaitedAsyncIo>> reads;

    // Each read fills its buffer from the disk when it is waited for.
    FileDataBatch::LaterReader reader()
    {
        return [this](std::uint64_t first, std::uint64_t count, std::uint8_t* buffer)
                   -> std::shared_ptr<Tovra::Utilities::AsyncIo> {
            if (!start)
                return nullptr;
            started.emplace_back(first, count);
            reads.push_back(std::make_shared<Tovra::Testing::WaitedAsyncIo>(
                [this, first, count, buffer](std::uint64_t& moved) -> std::shared_ptr<Tovra::Core::GenericError> {
                    const bool ok = ends == Ends::Error || disk.reader()(first, count, buffer);
                    moved = !ok || ends == Ends::Error ? 0 : ends == Ends::Short ? (count - 1) * kBlock : count * kBlock;
                    if (ends == Ends::Error || !ok)
                        return std::make_shared<Tovra::Core::ErrorString>("read failed");
                    return nullptr;
                }));
            return reads.back();
        };
    }
    bool allFinished() const
    {
        for (const auto& read : reads)
            if (!read->isComplete())
                return false;
        return true;
    }
};

FileDataBatch::Limits limits(std::uint64_t batch, std::uint64_t gap = 0)
{
    FileDataBatch::Limits l;
    l.batchBlocks = batch;
    l.gapBlocks = gap;
    l.readBlocks = 1024;
    l.bufferBlocks = 2 * batch;
    return l;
}

// Takes count blocks from first as a file's reader does: every block's bytes
// are its own, in as many pieces as the batches cut it.
std::uint64_t takeAll(FileDataBatch& batch, FakeDisk& disk, std::uint64_t first, std::uint64_t count)
{
    std::uint64_t pieces = 0;
    for (std::uint64_t done = 0; done < count; ++pieces) {
        const std::uint8_t* data = nullptr;
        const std::uint64_t n = batch.take(first + done, count - done, data, disk.reader());
        EXPECT_NE(n, 0u) << "block " << first + done << " not held";
        if (n == 0)
            return pieces;
        for (std::uint64_t b = 0; b < n; ++b)
            EXPECT_EQ(data[b * kBlock], static_cast<std::uint8_t>((first + done + b) & 0xFF)) << first + done + b;
        done += n;
    }
    return pieces;
}

TEST(FileDataBatch, FilesOutOfDiskOrderAreReadInItOnceEachAndJoined)
{
    // Three files, the walk meeting them against their places on the disk;
    // the second fragmented into two extents, the third sharing a block
    // with the first (a damaged volume still reads each block once).
    FakeDisk disk;
    FileDataBatch batch(kBlock, limits(64, 2));
    batch.plan(40, 3);
    batch.plan(20, 2);
    batch.plan(24, 4); // two blocks after the last, one gap of two
    batch.plan(42, 2);
    EXPECT_EQ(batch.plannedBlocks(), 11u);
    EXPECT_EQ(takeAll(batch, disk, 40, 3), 1u);
    ASSERT_EQ(disk.reads.size(), 2u);
    EXPECT_EQ(disk.reads[0], std::make_pair(std::uint64_t{20}, std::uint64_t{8}));
    EXPECT_EQ(disk.reads[1], std::make_pair(std::uint64_t{40}, std::uint64_t{4}));
    EXPECT_EQ(takeAll(batch, disk, 20, 2), 1u);
    EXPECT_EQ(takeAll(batch, disk, 24, 4), 1u);
    EXPECT_EQ(takeAll(batch, disk, 42, 2), 1u);
    EXPECT_EQ(batch.batches(), 1u);
    EXPECT_EQ(disk.reads.size(), 2u);
    for (const auto& [block, times] : disk.readsOf)
        EXPECT_EQ(times, 1) << block;
}

TEST(FileDataBatch, AFileSpanningBatchesIsCutWhereTheBudgetEnds)
{
    FakeDisk disk;
    FileDataBatch batch(kBlock, limits(8));
    batch.plan(100, 5);
    batch.plan(200, 6); // three blocks in the first batch, three in the next
    batch.plan(300, 2);
    EXPECT_EQ(batch.plannedTotal(), 13u);
    EXPECT_EQ(takeAll(batch, disk, 100, 5), 1u);
    EXPECT_EQ(batch.batches(), 1u);
    EXPECT_EQ(batch.plannedBlocks(), 5u);
    // The batch holds the plan's blocks 0 to 8: the first file whole, the
    // second's first three blocks.
    EXPECT_EQ(batch.batchFrom(), 0u);
    EXPECT_EQ(batch.batchTo(), 8u);
    ASSERT_NE(batch.heldBlock(202), nullptr);
    EXPECT_EQ(batch.heldBlock(202)[kBlock - 1], 202);
    EXPECT_EQ(batch.heldBlock(203), nullptr);
    EXPECT_EQ(batch.heldBlock(300), nullptr);
    // The file's read goes on into the next batch at the cut.
    EXPECT_EQ(takeAll(batch, disk, 200, 6), 2u);
    EXPECT_EQ(batch.batches(), 2u);
    EXPECT_EQ(batch.batchFrom(), 8u);
    EXPECT_EQ(batch.batchTo(), 13u);
    EXPECT_EQ(batch.heldBlock(100), nullptr);
    EXPECT_EQ(takeAll(batch, disk, 300, 2), 1u);
    EXPECT_EQ(batch.batches(), 2u);
    EXPECT_EQ(batch.plannedBlocks(), 0u);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{100, 5}, {200, 3}, {203, 3}, {300, 2}};
    EXPECT_EQ(disk.reads, expected);
}

TEST(FileDataBatch, HolesAndDataInTheInodeAreNeverRead)
{
    // A sparse file plans only its mapped blocks; a file whose data lives in
    // its inode plans none. Blocks of neither are not held and move nothing on.
    FakeDisk disk;
    FileDataBatch batch(kBlock, limits(64));
    batch.plan(10, 1);
    batch.plan(0, 0);
    batch.plan(30, 1);
    EXPECT_EQ(batch.plannedRuns(), 2u);
    EXPECT_EQ(takeAll(batch, disk, 10, 1), 1u);
    const std::uint8_t* data = nullptr;
    EXPECT_EQ(batch.take(11, 1, data, disk.reader()), 0u);
    EXPECT_EQ(batch.take(20, 5, data, disk.reader()), 0u);
    EXPECT_EQ(takeAll(batch, disk, 30, 1), 1u);
    EXPECT_EQ(disk.readsOf.count(11), 0u);
    EXPECT_EQ(disk.readsOf.count(20), 0u);

    // Nothing planned: nothing read.
    FakeDisk none;
    FileDataBatch empty(kBlock, limits(64));
    EXPECT_EQ(empty.take(5, 1, data, none.reader()), 0u);
    EXPECT_TRUE(none.reads.empty());
    EXPECT_EQ(empty.batches(), 0u);
}

TEST(FileDataBatch, AReadOutOfTheWalksOrderLeavesTheBatchBe)
{
    FakeDisk disk;
    FileDataBatch batch(kBlock, limits(4));
    batch.plan(10, 4);
    batch.plan(50, 4);
    batch.plan(70, 4);
    EXPECT_EQ(takeAll(batch, disk, 10, 2), 1u);
    // A block planned, but not where the plan goes on: nothing read ahead.
    const std::uint8_t* data = nullptr;
    EXPECT_EQ(batch.take(72, 1, data, disk.reader()), 0u);
    EXPECT_EQ(batch.batches(), 1u);
    EXPECT_EQ(takeAll(batch, disk, 12, 2), 1u);
    EXPECT_EQ(takeAll(batch, disk, 50, 4), 1u);
    EXPECT_EQ(takeAll(batch, disk, 70, 4), 1u);
    EXPECT_EQ(batch.batches(), 3u);
}

TEST(FileDataBatch, AFailedReadFallsBackToItsPiecesAndAFailedPieceIsLeftOut)
{
    struct Case {
        const char* what;
        std::set<std::uint64_t> bad;
        // Blocks 15, 16, 10 and 11, taken in the plan's order: whether each is held.
        std::vector<bool> held;
    };
    const Case cases[] = {
        {"a bad block in a gap", {13}, {true, true, true, true}},
        {"a bad block a file owns", {16}, {false, false, true, true}},
        {"nothing bad", {}, {true, true, true, true}},
    };
    const std::uint64_t blocks[] = {15, 16, 10, 11};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk disk;
        disk.bad = c.bad;
        FileDataBatch batch(kBlock, limits(16, 4));
        batch.plan(15, 2);
        batch.plan(10, 2);
        for (std::size_t i = 0; i < 4; ++i) {
            const std::uint8_t* data = nullptr;
            const std::uint64_t n = batch.take(blocks[i], 1, data, disk.reader());
            EXPECT_EQ(n, c.held[i] ? 1u : 0u) << blocks[i];
            if (n != 0) {
                EXPECT_EQ(data[0], static_cast<std::uint8_t>(blocks[i]));
            }
        }
        // One read joined over the gap, and the pieces alone after its failure.
        EXPECT_EQ(disk.reads.front(), std::make_pair(std::uint64_t{10}, std::uint64_t{7}));
        EXPECT_EQ(disk.reads.size(), c.bad.empty() ? 1u : 3u);
        EXPECT_EQ(batch.batches(), 1u);
    }
}

TEST(FileDataBatch, ReadsAndTheBufferStayWithinTheirLimits)
{
    FakeDisk disk;
    FileDataBatch::Limits l;
    l.batchBlocks = 32;
    l.gapBlocks = 8;
    l.readBlocks = 10;
    l.bufferBlocks = 40;
    FileDataBatch batch(kBlock, l);
    // Sixteen one-block files, each seven blocks after the last.
    for (std::uint64_t i = 0; i < 16; ++i)
        batch.plan(1000 - 7 * i, 1);
    for (std::uint64_t i = 0; i < 16; ++i)
        EXPECT_EQ(takeAll(batch, disk, 1000 - 7 * i, 1), 1u);
    std::uint64_t readBlocks = 0;
    for (const auto& [first, count] : disk.reads) {
        EXPECT_LE(count, 10u);
        readBlocks += count;
    }
    EXPECT_LE(readBlocks, 40u);
    EXPECT_LT(disk.reads.size(), 16u);
    EXPECT_EQ(batch.batches(), 1u);
}

TEST(FileDataBatch, TheNextBatchIsReadWhileTheCurrentOneIsTaken)
{
    // Three batches of four files: the first read at once, each later one
    // started as the one before it is taken, none read with the plain reader.
    FakeDisk disk;
    LaterReads later(disk);
    FileDataBatch batch(kBlock, limits(4));
    batch.readAheadWith(later.reader());
    for (std::uint64_t i = 0; i < 12; ++i)
        batch.plan(500 - 10 * i, 1);
    EXPECT_EQ(takeAll(batch, disk, 500, 1), 1u);
    EXPECT_EQ(disk.reads.size(), 4u) << "the first batch is read as it is taken";
    EXPECT_TRUE(batch.readingAhead());
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> second = {{430, 1}, {440, 1}, {450, 1}, {460, 1}};
    EXPECT_EQ(later.started, second);
    EXPECT_FALSE(later.allFinished()) << "the next batch waited for before it was asked for";
    for (std::uint64_t i = 1; i < 12; ++i)
        EXPECT_EQ(takeAll(batch, disk, 500 - 10 * i, 1), 1u);
    EXPECT_EQ(batch.batches(), 3u);
    EXPECT_EQ(later.started.size(), 8u);
    EXPECT_FALSE(batch.readingAhead()) << "nothing left to read ahead";
    for (const auto& [block, times] : disk.readsOf)
        EXPECT_EQ(times, 1) << block;
    EXPECT_EQ(disk.readsOf.size(), 12u);
}

TEST(FileDataBatch, AReadAheadThatFailsIsReadAgainAndABadBlockIsLeftToItsFile)
{
    struct Case {
        const char* what;
        Ends ends;
        bool start;
        std::set<std::uint64_t> bad;
        bool held21; // whether block 21, a file of the next batch, is held
    };
    const Case cases[] = {
        {"a read that fails", Ends::Error, true, {}, true},
        {"a read that comes back short", Ends::Short, true, {}, true},
        {"a read that could not be started", Ends::Whole, false, {}, true},
        {"a bad block in the next batch", Ends::Whole, true, {21}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk disk;
        LaterReads later(disk, c.ends, c.start);
        FileDataBatch batch(kBlock, limits(2, 4));
        batch.readAheadWith(later.reader());
        batch.plan(10, 2);
        batch.plan(20, 1);
        batch.plan(21, 1);
        EXPECT_EQ(takeAll(batch, disk, 10, 2), 1u);
        disk.bad = c.bad;
        const std::uint8_t* data = nullptr;
        EXPECT_EQ(batch.take(20, 1, data, disk.reader()), c.bad.empty() ? 1u : 0u);
        EXPECT_EQ(batch.take(21, 1, data, disk.reader()), c.held21 ? 1u : 0u);
        if (c.held21) {
            EXPECT_EQ(data[0], 21);
        }
        EXPECT_EQ(batch.batches(), 2u);
    }
}

TEST(FileDataBatch, ABatchEndsWhereAGroupEndsAndAGroupLargerThanABatchIsCut)
{
    struct Case {
        const char* what;
        std::vector<std::uint64_t> groups; // the blocks of each group, one-block files
        std::uint64_t batch;
        std::vector<std::uint64_t> batchSizes;
    };
    const Case cases[] = {
        {"two groups that fit together", {3, 3}, 8, {6}},
        {"the second group would be cut", {3, 4, 2}, 6, {3, 6}},
        {"a group larger than a batch", {10, 2}, 4, {4, 4, 4}},
        {"no group end within the batch", {5}, 4, {4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk disk;
        FileDataBatch batch(kBlock, limits(c.batch));
        // Each group's files lie among each other's on the disk.
        std::vector<std::uint64_t> blocks;
        std::uint64_t base = 100;
        for (const std::uint64_t n : c.groups) {
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint64_t block = base + (i % 2 == 0 ? i : 2 * n - i);
                batch.plan(block, 1);
                blocks.push_back(block);
            }
            batch.endGroup();
            base += 100;
        }
        std::vector<std::uint64_t> sizes;
        std::uint64_t seen = 0;
        for (const std::uint64_t block : blocks) {
            EXPECT_EQ(takeAll(batch, disk, block, 1), 1u);
            if (batch.batches() != seen) {
                seen = batch.batches();
                sizes.push_back(batch.batchTo() - batch.batchFrom());
            }
        }
        EXPECT_EQ(sizes, c.batchSizes);
    }
}

TEST(FileDataBatch, AGapHoldingBlocksOfAnotherBatchIsNotRead)
{
    // Two files of one batch lie either side of a file of the batch after
    // (or the batch before): that batch reads the gap's block, this one not.
    struct Case {
        const char* what;
        std::vector<std::uint64_t> files; // one block each, in the walk's order
    };
    const Case cases[] = {
        {"a file of the next batch", {10, 13, 11, 30}},
        {"a file of the batch before", {11, 40, 10, 13}},
        {"of both, with the read ahead", {11, 40, 10, 13, 12, 50}},
    };
    for (const Case& c : cases) {
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ahead ? ", read ahead" : ""));
            FakeDisk disk;
            LaterReads later(disk);
            FileDataBatch batch(kBlock, limits(2, 4));
            if (ahead)
                batch.readAheadWith(later.reader());
            for (const std::uint64_t block : c.files)
                batch.plan(block, 1);
            for (const std::uint64_t block : c.files)
                EXPECT_EQ(takeAll(batch, disk, block, 1), 1u);
            for (const auto& [block, times] : disk.readsOf)
                EXPECT_EQ(times, 1) << block;
            EXPECT_EQ(disk.readsOf.size(), c.files.size()) << "a gap read";
        }
    }
}

TEST(FileDataBatch, ReadsInFlightAreWaitedForWhenTheBatchIsDropped)
{
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "cleared");
        FakeDisk disk;
        LaterReads later(disk);
        auto batch = std::make_unique<FileDataBatch>(kBlock, limits(1));
        batch->readAheadWith(later.reader());
        batch->plan(1, 1);
        batch->plan(3, 1);
        EXPECT_EQ(takeAll(*batch, disk, 1, 1), 1u);
        ASSERT_EQ(later.reads.size(), 1u);
        EXPECT_FALSE(later.allFinished());
        if (destroyed)
            batch.reset();
        else
            batch->clear();
        EXPECT_TRUE(later.allFinished());
        if (!destroyed) {
            const std::uint8_t* data = nullptr;
            EXPECT_EQ(batch->take(3, 1, data, disk.reader()), 0u) << "the plan was dropped";
        }
    }
}

} // namespace
