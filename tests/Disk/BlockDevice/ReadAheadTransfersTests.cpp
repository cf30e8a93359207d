#include "DiskTestDoubles.h"

#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "Disk/Errors/XDiskError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

using namespace DiskTest;
using namespace Tovra::Disk;

namespace {

// Blocks in memory that reads ahead: the bytes move when the read is waited
// for; a bad block fails the read ahead (nothing moved) as it fails a read.
class AheadDevice : public CountingDevice {
public:
    explicit AheadDevice(std::uint64_t blocks) : CountingDevice(blocks) {}

    std::shared_ptr<Tovra::Utilities::AsyncIo> readAheadDevice(std::uint64_t start, std::uint64_t count,
                                                               void* buffer) override
    {
        if (refuse)
            return {};
        aheads.push_back({start, count});
        auto io = std::make_shared<Later>(*this, start, count, static_cast<std::uint8_t*>(buffer));
        ios.push_back(io);
        return io;
    }

    class Later : public Tovra::Utilities::AsyncIo {
    public:
        Later(AheadDevice& device, std::uint64_t start, std::uint64_t count, std::uint8_t* buffer)
            : device_(device), start_(start), count_(count), buffer_(buffer)
        {
        }
        bool isComplete() override { return waited; }
        void wait(std::uint32_t) override { waitForResult(nullptr); }
        std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t* count) override
        {
            if (!waited) {
                waited = true;
                for (std::uint64_t b = start_; b < start_ + count_; ++b)
                    failed = failed || device_.badBlocks.count(b) != 0 || device_.aheadFails.count(b) != 0;
                if (!failed)
                    std::memcpy(buffer_, device_.bytes().data() + start_ * 512, count_ * 512);
            }
            return getResult(count);
        }
        std::shared_ptr<Core::GenericError> getResult(std::uint64_t* count) override
        {
            if (count != nullptr)
                *count = waited && !failed ? count_ * 512 : 0;
            return failed ? payload("bad block ahead") : nullptr;
        }
        void abort() override {}

        bool waited = false;
        bool failed = false;

    private:
        AheadDevice& device_;
        std::uint64_t start_, count_;
        std::uint8_t* buffer_;
    };

    bool refuse = false;
    // Blocks whose read ahead fails, though a plain read of them succeeds.
    std::set<std::uint64_t> aheadFails;
    std::vector<Range> aheads;
    std::vector<std::shared_ptr<Later>> ios;
};

struct Fixture {
    explicit Fixture(std::uint64_t windowStart = 100, std::uint64_t windowBlocks = 64)
        : parent(std::make_shared<AheadDevice>(1000)), window(manager(), parent, windowStart, windowBlocks)
    {
        parent->bytes() = pattern(1000 * 512, 7);
    }
    ReadAheadTransfers::Reads reads()
    {
        return {[this](std::uint64_t first, std::uint64_t count, std::uint8_t* buffer) {
                    return readAheadPastCache(window, first, count, buffer);
                },
                [this](std::uint64_t first, std::uint64_t count, std::uint8_t* buffer) {
                    window.read(first, count, buffer);
                }};
    }
    bool holds(const ReadAheadTransfers::Transfer& t, std::uint64_t windowStart = 100) const
    {
        const std::uint8_t* from = parent->bytes().data() + (windowStart + t.first) * 512;
        return std::equal(from, from + t.count * 512, t.data);
    }

    std::shared_ptr<AheadDevice> parent;
    BlockDeviceSingleExtent window;
};

using Range = CountingDevice::Range;

TEST(ReadAheadTransfers, HandsOutEachRunInTransfersWithTheNextOnesReadMeanwhile)
{
    struct Case {
        const char* name;
        std::vector<Range> runs;
        std::uint64_t transfer;
        // The parent's blocks that fail every read, and only a read ahead.
        std::set<std::uint64_t> bad;
        std::set<std::uint64_t> aheadFails;
        bool refuse;
        std::vector<Range> handed;
        // Read by plain reads of the window (the parent's numbering).
        std::vector<Range> plain;
        // A transfer that raises the device's error instead.
        std::optional<std::size_t> raisesAt;
    };
    const Case cases[] = {
        {"runs split, a short last transfer, none across runs",
         {{0, 10}, {40, 3}}, 4, {}, {}, false, {{0, 4}, {4, 4}, {8, 2}, {40, 3}}, {}, std::nullopt},
        {"a lone transfer is read at once", {{0, 3}}, 4, {}, {}, false, {{0, 3}}, {{100, 3}}, std::nullopt},
        {"a read ahead that fails is read plainly: the device's own error",
         {{0, 12}}, 4, {106}, {}, false, {{0, 4}}, {{104, 4}}, 1},
        {"a read ahead that fails is read plainly: a good read goes on",
         {{0, 12}}, 4, {}, {105}, false, {{0, 4}, {4, 4}, {8, 4}}, {{104, 4}}, std::nullopt},
        {"the window's last blocks are read ahead; past its end the plain read fails",
         {{56, 8}, {60, 8}}, 8, {}, {}, false, {{56, 8}}, {}, 1},
        {"a read ahead that fails among several in flight is read plainly; the rest go on",
         {{0, 24}}, 4, {}, {109}, false, {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}}, {{108, 4}},
         std::nullopt},
        {"a bad block among several in flight raises there; the reads behind it are waited for",
         {{0, 24}}, 4, {110}, {}, false, {{0, 4}, {4, 4}}, {{108, 4}}, 2},
        {"reads ahead cross runs", {{0, 4}, {10, 4}, {20, 4}, {30, 4}, {40, 2}}, 4, {}, {}, false,
         {{0, 4}, {10, 4}, {20, 4}, {30, 4}, {40, 2}}, {}, std::nullopt},
        {"a device without read-ahead reads each transfer plainly",
         {{0, 9}}, 4, {}, {}, true, {{0, 4}, {4, 4}, {8, 1}}, {{100, 4}, {104, 4}, {108, 1}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.parent->badBlocks = c.bad;
        f.parent->aheadFails = c.aheadFails;
        f.parent->refuse = c.refuse;
        ReadAheadTransfers transfers(f.reads(), 512, c.transfer);
        for (const Range& run : c.runs)
            transfers.add(run.start, run.count);
        std::vector<Range> handed;
        bool raised = false;
        ReadAheadTransfers::Transfer t;
        try {
            while (transfers.next(t)) {
                handed.push_back({t.first, t.count});
                EXPECT_TRUE(f.holds(t));
                // Never more read ahead than the transfers it holds.
                EXPECT_LE(f.parent->aheads.size(), handed.size() + kReadAheadTransfers - 1);
                // The next transfer's read is in flight, not yet waited for.
                if (!c.refuse && f.parent->aheads.size() > handed.size()) {
                    EXPECT_FALSE(f.parent->ios.back()->waited);
                }
            }
        } catch (const XDiskError&) {
            raised = true;
            EXPECT_EQ(c.raisesAt, handed.size());
        }
        EXPECT_EQ(raised, c.raisesAt.has_value());
        EXPECT_EQ(handed, c.handed);
        EXPECT_EQ(f.parent->reads, c.plain);
        transfers.clear();
        for (const auto& io : f.parent->ios)
            EXPECT_TRUE(io->waited);
    }
}

TEST(ReadAheadTransfers, AWriteThatFailsWhileReadsAreInFlightWaitsForThemBeforeTheBuffersGo)
{
    Fixture f;
    const auto fail = [&] {
        ReadAheadTransfers transfers(f.reads(), 512, 8);
        transfers.add(0, 64);
        ReadAheadTransfers::Transfer t;
        ASSERT_TRUE(transfers.next(t));
        // The first transfer is read; the next ones are in flight, not yet waited for.
        ASSERT_EQ(f.parent->ios.size(), kReadAheadTransfers);
        EXPECT_TRUE(f.parent->ios[0]->waited);
        for (std::size_t i = 1; i < f.parent->ios.size(); ++i)
            EXPECT_FALSE(f.parent->ios[i]->waited) << i;
        // The destination's write of t fails.
        throw std::runtime_error("write failed");
    };
    EXPECT_THROW(fail(), std::runtime_error);
    ASSERT_EQ(f.parent->ios.size(), kReadAheadTransfers);
    for (const auto& io : f.parent->ios)
        EXPECT_TRUE(io->waited);
    EXPECT_TRUE(f.parent->reads.empty());
}

TEST(ReadAheadTransfers, ReadsAheadAfterTheCachedWritesOfItsBlocks)
{
    Fixture f;
    ReadAheadTransfers transfers(f.reads(), 512, 4);
    transfers.add(0, 4);
    transfers.add(8, 4);
    ReadAheadTransfers::Transfer t;
    ASSERT_TRUE(transfers.next(t));
    // The window's flush of each reaches the parent in the parent's numbering.
    for (const Range& r : {Range{100, 4}, Range{108, 4}})
        EXPECT_NE(std::find(f.parent->flushes.begin(), f.parent->flushes.end(), r), f.parent->flushes.end());
    EXPECT_EQ(f.parent->aheads, (std::vector<Range>{{100, 4}, {108, 4}}));
    ASSERT_TRUE(transfers.next(t));
    EXPECT_FALSE(transfers.next(t));
    // Runs queued after the end are handed out.
    transfers.add(20, 2);
    ASSERT_TRUE(transfers.next(t));
    EXPECT_EQ((Range{t.first, t.count}), (Range{20, 2}));
    EXPECT_TRUE(f.holds(t));
}

TEST(ReadAheadTransfers, AWriteThatTakesEachBufferLeavesItsBytesAndTheTransfersAfterItWhole)
{
    Fixture f;
    ReadAheadTransfers transfers(f.reads(), 512, 4);
    transfers.add(0, 30);
    transfers.add(40, 9);
    // What a write behind leaves in place of the buffer it takes: nothing,
    // a smaller buffer, a larger one, or one that an earlier write held.
    std::vector<std::pair<Range, UnfilledPageBytes>> taken;
    ReadAheadTransfers::Transfer t;
    for (std::size_t i = 0; transfers.next(t); ++i) {
        ASSERT_NE(t.bytes, nullptr);
        ASSERT_EQ(t.bytes->data(), t.data);
        EXPECT_TRUE(f.holds(t)) << t.first;
        UnfilledPageBytes spare;
        if (i % 4 == 1)
            spare.resize(512);
        else if (i % 4 == 2)
            spare.resize(16 * 512, 0xAB);
        else if (i % 4 == 3 && !taken.empty())
            spare.swap(taken.front().second);
        taken.emplace_back(Range{t.first, t.count}, UnfilledPageBytes{});
        taken.back().second.swap(*t.bytes);
        t.bytes->swap(spare);
    }
    // Every transfer handed out once, and no later read wrote into a buffer taken.
    std::uint64_t blocks = 0;
    for (const auto& [range, bytes] : taken) {
        blocks += range.count;
        if (bytes.empty())
            continue;
        const std::uint8_t* from = f.parent->bytes().data() + (100 + range.start) * 512;
        EXPECT_TRUE(std::equal(from, from + range.count * 512, bytes.data())) << range.start;
    }
    EXPECT_EQ(blocks, 39u);
}

} // namespace
