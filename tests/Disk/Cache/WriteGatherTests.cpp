// Which writes held by the gather reach the device, in which order and size.
#include "Disk/Cache/WriteGather.h"
#include "Disk/Errors/XDiskError.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Tovra::Disk;

namespace {

// Positions and counts are in blocks, while the gather's limits and heldBytes() are in bytes, so
// the tests multiply by this.
constexpr std::uint64_t kBlock = 512;

struct Written {
    std::uint64_t start;
    std::uint64_t count;
    bool operator==(const Written&) const = default;
};

// A device of 4096 blocks; writes of the blocks in `failing` fail.
struct Device {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4096 * kBlock, 0);
    std::vector<Written> writes;
    std::set<std::uint64_t> failing;
    bool raises = false;

    // The returned function keeps a pointer to this Device, so the Device must stay in place and
    // outlive the gather that calls it.
    WriteGather::Write writer()
    {
        return [this](std::uint64_t start, std::uint64_t count, const std::uint8_t* data) {
            // Every block is checked before a byte is copied, so a failing write changes nothing
            // and is not recorded. With block 102 failing, a write of 100 to 103 leaves 100 and
            // 101 untouched too.
            for (std::uint64_t b = start; b < start + count; ++b)
                if (failing.contains(b)) {
                    if (raises)
                        throw XDiskError(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("device"));
                    return false;
                }
            std::copy(data, data + count * kBlock, bytes.begin() + static_cast<std::ptrdiff_t>(start * kBlock));
            writes.push_back({start, count});
            return true;
        };
    }
    std::uint8_t at(std::uint64_t block) const { return bytes[block * kBlock]; }
};

std::vector<std::uint8_t> blocks(std::uint64_t count, std::uint8_t value)
{
    return std::vector<std::uint8_t>(count * kBlock, value);
}

// Runs of 16 blocks, in chunks of 4, 8 chunks at most.
WriteGather gatherFor(Device& device)
{
    return WriteGather(kBlock, 32 * kBlock, 4 * kBlock, 16 * kBlock, device.writer());
}

TEST(WriteGatherTest, OutOfOrderArrivalsLeaveInDiskOrderAsRuns)
{
    Device device;
    WriteGather gather = gatherFor(device);
    // Pieces of two runs that arrive interleaved and backwards, with a gap of one block.
    gather.add(8, 4, blocks(4, 3).data());
    gather.add(100, 2, blocks(2, 7).data());
    gather.add(0, 4, blocks(4, 1).data());
    gather.add(4, 4, blocks(4, 2).data());
    gather.add(103, 2, blocks(2, 8).data());
    EXPECT_TRUE(device.writes.empty());
    EXPECT_EQ(gather.heldBytes(), 16 * kBlock);
    EXPECT_TRUE(gather.holds(11, 1));
    // holds() answers whether any block of the range is held, not whether all are: 12 to 99
    // touches no run, while 90 to 109 counts because of 100, 101, 103 and 104.
    EXPECT_FALSE(gather.holds(12, 88));
    EXPECT_FALSE(gather.holds(102, 1));
    EXPECT_TRUE(gather.holds(90, 20));
    gather.flush();
    // Block 102 never arrived, so the runs on either side stay two writes. Joining them would
    // overwrite 102 with bytes nobody gave.
    EXPECT_EQ(device.writes, (std::vector<Written>{{0, 12}, {100, 2}, {103, 2}}));
    EXPECT_EQ(device.at(0), 1);
    EXPECT_EQ(device.at(7), 2);
    EXPECT_EQ(device.at(11), 3);
    EXPECT_EQ(device.at(102), 0);
    EXPECT_EQ(device.at(104), 8);
    EXPECT_EQ(gather.heldBytes(), 0u);
}

TEST(WriteGatherTest, APieceFillingTheGapJoinsBothRuns)
{
    Device device;
    WriteGather gather = gatherFor(device);
    gather.add(10, 4, blocks(4, 1).data());
    gather.add(16, 4, blocks(4, 3).data());
    // Blocks 14 and 15 continue the run 10 to 13 and touch the start of 16 to 19, so the three
    // become one run of 4 + 2 + 4 = 10 blocks, still below the 16 that would send it.
    gather.add(14, 2, blocks(2, 2).data());
    gather.flush();
    EXPECT_EQ(device.writes, (std::vector<Written>{{10, 10}}));
    EXPECT_EQ(device.at(15), 2);
    EXPECT_EQ(device.at(19), 3);
}

TEST(WriteGatherTest, ARunLeavesOnceLongAndASpentBudgetSendsTheFullestFirst)
{
    Device device;
    WriteGather gather = gatherFor(device);
    for (std::uint64_t b = 0; b < 32; b += 8)
        gather.add(b, 8, blocks(8, 1).data());
    // A long piece that adjoins nothing held goes at once.
    gather.add(40, 20, blocks(20, 2).data());
    // A held run leaves as soon as it reaches 16 blocks, so the four pieces of 8 make two writes.
    // The piece of 20 is longer than a run but goes out uncut.
    EXPECT_EQ(device.writes, (std::vector<Written>{{0, 16}, {16, 16}, {40, 20}}));
    EXPECT_EQ(gather.heldBytes(), 0u);
    gather.add(1000, 4, blocks(4, 3).data());
    gather.add(2000, 12, blocks(12, 4).data());
    gather.add(3000, 8, blocks(8, 5).data());
    gather.add(500, 4, blocks(4, 6).data());
    EXPECT_EQ(device.writes.size(), 3u);
    // Two chunks more than the budget holds: the fullest run leaves.
    gather.add(600, 8, blocks(8, 7).data());
    // The runs of 4, 12, 8 and 4 blocks took 1 + 3 + 2 + 1 = 7 of the 8 chunks, and 2 more would
    // make 9. Sending the 12 blocks frees 3 chunks with one write.
    EXPECT_EQ(device.writes.back(), (Written{2000, 12}));
    // A piece that goes on from a run fills it, which leaves; the rest starts a run.
    gather.add(3008, 12, blocks(12, 8).data());
    // The held run 3000 to 3007 takes the first 8 of the 12 new blocks, reaches 16 and leaves.
    // Blocks 3016 to 3019 stay behind as a new run.
    EXPECT_EQ(device.writes.back(), (Written{3000, 16}));
    EXPECT_EQ(gather.heldBytes(), 20 * kBlock);
    gather.flush();
    EXPECT_EQ(device.writes,
              (std::vector<Written>{
                  {0, 16}, {16, 16}, {40, 20}, {2000, 12}, {3000, 16}, {500, 4}, {600, 8}, {1000, 4}, {3016, 4}}));
    EXPECT_EQ(device.at(3007), 5);
    EXPECT_EQ(device.at(3008), 8);
    EXPECT_EQ(device.at(3019), 8);
    EXPECT_EQ(device.at(45), 2);
}

TEST(WriteGatherTest, AWriteOverHeldBlocksLandsAfterThem)
{
    Device device;
    WriteGather gather = gatherFor(device);
    gather.add(10, 8, blocks(8, 1).data());
    gather.add(40, 2, blocks(2, 2).data());
    gather.add(14, 2, blocks(2, 9).data());
    // The new piece overlaps blocks 14 and 15 of a held run. Both held runs go out first, even the
    // unrelated one at 40, and the new piece is held on its own, so older bytes cannot land over
    // newer ones.
    EXPECT_EQ(device.writes, (std::vector<Written>{{10, 8}, {40, 2}}));
    gather.flush();
    EXPECT_EQ(device.writes.back(), (Written{14, 2}));
    EXPECT_EQ(device.at(13), 1);
    EXPECT_EQ(device.at(14), 9);
    EXPECT_EQ(device.at(17), 1);
}

TEST(WriteGatherTest, AFailingWriteInTheMiddleKeepsItAndTheRestAndIsRaised)
{
    for (const bool raises : {false, true}) {
        SCOPED_TRACE(raises ? "the device raises" : "the device answers false");
        Device device;
        device.raises = raises;
        WriteGather gather = gatherFor(device);
        gather.add(0, 4, blocks(4, 1).data());
        gather.add(100, 4, blocks(4, 2).data());
        gather.add(200, 4, blocks(4, 3).data());
        device.failing = {102};
        try {
            gather.flush();
            ADD_FAILURE() << "the failed write was not raised";
        } catch (const XDiskError& error) {
            std::ostringstream text;
            error.describe(text);
            // When the device raises, its own text must still be found in the error. When it only
            // answers false, the gather names the range itself, both ends included: 100 to 103 for
            // 4 blocks.
            EXPECT_NE(text.str().find(raises ? "device" : "Blocks 100 to 103 were not written"), std::string::npos)
                << text.str();
        }
        EXPECT_EQ(device.writes, (std::vector<Written>{{0, 4}}));
        // The failed run and the one behind it remain, 4 + 4 blocks. The run already written is
        // dropped, so the later flush does not repeat it.
        EXPECT_EQ(gather.heldBytes(), 8 * kBlock);
        EXPECT_TRUE(gather.holds(100, 4));
        // Once the device takes them, nothing was lost.
        device.failing.clear();
        gather.flush();
        EXPECT_EQ(device.writes, (std::vector<Written>{{0, 4}, {100, 4}, {200, 4}}));
        EXPECT_EQ(device.at(103), 2);
        EXPECT_EQ(device.at(203), 3);
        // A long piece written at once that fails is raised too.
        device.failing = {310};
        EXPECT_THROW(gather.add(300, 20, blocks(20, 4).data()), XDiskError);
        EXPECT_EQ(gather.heldBytes(), 0u);
    }
}

// Runs handed to a device that takes their memory and leaves another
// buffer (none, a small one, one of a whole run) in its place: every block
// lands once, intact, and a failed hand keeps the runs.
TEST(WriteGatherTest, RunsHandedOverWhateverBufferComesBackArriveIntact)
{
    for (const std::size_t back : {std::size_t{0}, std::size_t{3 * kBlock}, std::size_t{16 * kBlock}}) {
        SCOPED_TRACE(back);
        Device device;
        // Keeps the handed-over memory alive until the gather is gone. Like `failing`, it is
        // declared before the gather because the callback refers to it.
        std::vector<UnfilledPageBytes> taken;
        bool failing = false;
        WriteGather gather(kBlock, 32 * kBlock, 4 * kBlock, 16 * kBlock, device.writer(),
                           [&](std::uint64_t start, std::uint64_t count, UnfilledPageBytes& bytes) {
                               if (failing)
                                   return false;
                               EXPECT_GE(bytes.size(), count * kBlock);
                               // A refusal returns before the move below, so the gather still has
                               // its buffer and can hand the same run over again.
                               if (!device.writer()(start, count, bytes.data()))
                                   return false;
                               taken.push_back(std::move(bytes));
                               // The pieces have the values 1 to 15, never 0xEE, so leftover
                               // contents of a returned buffer that reached the device would show
                               // in the checks below.
                               bytes = UnfilledPageBytes(back, 0xEE);
                               return true;
                           });
        // Small pieces building runs, one filling a gap, a run out of budget.
        std::uint8_t value = 1;
        // Four pieces of each round cover base to base + 17, which is 18 blocks where a run ends
        // at 16, so they cannot leave as a single run. The fifth, at base + 500, adjoins nothing.
        for (int round = 0; round < 3; ++round) {
            const std::uint64_t base = 1000 * static_cast<std::uint64_t>(round);
            gather.add(base + 8, 4, blocks(4, value++).data());
            gather.add(base, 3, blocks(3, value++).data());
            gather.add(base + 3, 5, blocks(5, value++).data());
            gather.add(base + 12, 6, blocks(6, value++).data());
            gather.add(base + 500, 2, blocks(2, value++).data());
        }
        failing = true;
        EXPECT_THROW(gather.flush(), XDiskError);
        EXPECT_TRUE(gather.holds(2500, 2));
        failing = false;
        gather.flush();
        EXPECT_EQ(gather.heldBytes(), 0u);
        // The values are counted again from 1, so the list of pieces below must keep the order of
        // the add() calls above.
        value = 1;
        for (int round = 0; round < 3; ++round) {
            const std::uint64_t base = 1000 * static_cast<std::uint64_t>(round);
            const std::pair<std::uint64_t, std::uint64_t> pieces[] = {
                {base + 8, 4}, {base, 3}, {base + 3, 5}, {base + 12, 6}, {base + 500, 2}};
            for (const auto& [first, count] : pieces) {
                const std::uint8_t want = value++;
                for (std::uint64_t b = first; b < first + count; ++b)
                    EXPECT_EQ(device.at(b), want) << b;
            }
            // The block right after the last adjoining piece must stay zero. A write longer than
            // its run would leave other bytes there.
            EXPECT_EQ(device.at(base + 18), 0);
        }
    }
}

} // namespace
