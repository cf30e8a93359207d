/*
 * Drives HeldWrites together with CrcComparisons to show that a write made while comparisons are
 * in flight goes out once those before it have passed. A test queues comparisons and hands over
 * writes in turn, then looks at three things: what reached the destination, what a read sees
 * through the overlay, and how much is held. holdFor ties the held writes to a set of comparisons
 * and, given null, drops what remains. The last two tests measure memory, including the spare
 * buffers kept for reuse.
 */
#include "TovraImageFile/TovraImageFileCommon/HeldWrites.h"

#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tovra {
namespace {

constexpr std::uint32_t kUnit = 16;

// A destination of 64 units, each write recorded.
struct Destination {
    std::vector<std::uint8_t> units = std::vector<std::uint8_t>(64 * kUnit, 0);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> writes;
    bool fail = false;

    // The returned function refers to this object, so a Destination must stay in place and outlive
    // the HeldWrites that uses it; the tests declare it first.
    HeldWrites::Writer writer()
    {
        return [this](std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes) {
            // Throwing before anything is recorded leaves no trace of a failed write.
            if (fail)
                throw std::runtime_error("write failed");
            writes.emplace_back(first, count);
            std::copy(bytes, bytes + std::size_t{count} * kUnit, units.begin() + first * kUnit);
        };
    }
    // The destination as a reader sees it: the device under what is held.
    std::vector<std::uint8_t> seen(const HeldWrites& held) const
    {
        std::vector<std::uint8_t> out = units;
        held.overlay(0, 64, out.data());
        return out;
    }
};

std::vector<std::uint8_t> filled(std::uint32_t count, std::uint8_t value)
{
    return std::vector<std::uint8_t>(std::size_t{count} * kUnit, value);
}

// A writer that keeps the first byte of each block it is given, by block.
auto firstBytesInto(std::map<std::uint64_t, std::uint8_t>& written, std::uint32_t blockBytes)
{
    // Keyed by block number, so the size of the map counts distinct blocks, however the writes
    // were joined on the way.
    return [&written, blockBytes](std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes) {
        for (std::uint32_t i = 0; i < count; ++i)
            written[first + i] = bytes[std::size_t{i} * blockBytes];
    };
}

// A comparison of a one-byte file whose stored CRC is right or wrong.
void addComparison(CrcComparisons& comparisons, bool right)
{
    auto crc = std::make_unique<Crc32Accumulator>(false);
    const std::uint8_t byte = 7;
    crc->update(&byte, 1);
    // Flipping the lowest bit is enough to make the comparison fail.
    const std::uint32_t stored = crc32Update(0, &byte, 1) ^ (right ? 0u : 1u);
    comparisons.add(std::move(crc), stored,
                    [](std::uint32_t, std::uint32_t) { throw std::runtime_error("CRC differs"); });
}

TEST(HeldWrites, WritesWaitForTheComparisonsBeforeThemAndNeverGoOutBehindAMismatch)
{
    // Three files, the second's CRC right or wrong: what follows the first
    // file is held behind it, and so on.
    for (const bool secondRight : {true, false}) {
        SCOPED_TRACE(secondRight ? "every CRC right" : "the second CRC wrong");
        Destination destination;
        CrcComparisons comparisons;
        HeldWrites held(destination.writer());
        held.holdFor(&comparisons, kUnit);

        const std::vector<std::uint8_t> a = filled(2, 0xA1), b = filled(2, 0xB2), c = filled(1, 0xC3);
        // False means the write was not taken, so the test has to write these units itself, as a
        // caller would.
        EXPECT_FALSE(held.hold(0, 2, a.data())) << "nothing in flight: the caller writes";
        destination.writer()(0, 2, a.data());
        addComparison(comparisons, true);
        EXPECT_TRUE(held.hold(10, 2, b.data()));
        addComparison(comparisons, secondRight);
        // Unit 11 now has two held versions waiting for different comparisons. They must stay
        // separate, since the older one may go out when the newer one may not.
        EXPECT_TRUE(held.hold(11, 1, c.data())) << "over half of the write before it";
        addComparison(comparisons, true);
        EXPECT_EQ(destination.writes.size(), 1u) << "held until compared";

        // Built in the order the writes were made: unit 10 holds 0xB2 and unit 11 holds 0xC3, the
        // later write winning.
        std::vector<std::uint8_t> expected = destination.units;
        std::copy(b.begin(), b.end(), expected.begin() + 10 * kUnit);
        std::copy(c.begin(), c.end(), expected.begin() + 11 * kUnit);
        EXPECT_EQ(destination.seen(held), expected) << "reads see the newest held write of each unit";

        if (secondRight) {
            comparisons.compareAll();
            EXPECT_EQ(destination.units, expected);
            EXPECT_TRUE(held.empty());
            EXPECT_EQ(held.heldBytes(), 0u);
        } else {
            EXPECT_THROW(comparisons.compareAll(), std::runtime_error);
            std::vector<std::uint8_t> before = expected;
            // The first comparison passes and releases b, but c waits behind the mismatch. Putting
            // b back over both units undoes c in the expected bytes, so unit 11 is 0xB2 again.
            std::copy(b.begin(), b.end(), before.begin() + 10 * kUnit);
            EXPECT_EQ(destination.units, before) << "what followed the first file only";
            // The held write can no longer be allowed out, so letting go of the comparisons must
            // discard it instead of writing it.
            held.holdFor(nullptr, kUnit);
            EXPECT_TRUE(held.empty()) << "dropped";
        }
        held.holdFor(nullptr, kUnit);
    }
}

TEST(HeldWrites, AdjacentWritesOfOneWaitAreJoinedAndTooMuchHeldMakesTheOldestComparisons)
{
    Destination destination;
    CrcComparisons comparisons;
    HeldWrites held(destination.writer());
    // Small enough for a few units to reach: 4 + 1 + 2 units fill it exactly and still hold, and
    // the eighth unit goes past it.
    held.mostHeldBytes = 7 * kUnit;
    held.holdFor(&comparisons, kUnit);
    addComparison(comparisons, true);
    const std::vector<std::uint8_t> one = filled(1, 0x11);
    for (std::uint64_t unit = 0; unit < 4; ++unit)
        EXPECT_TRUE(held.hold(unit, 1, one.data()));
    EXPECT_EQ(held.heldBytes(), 4 * kUnit);
    // From here on writes wait for two comparisons, so unit 4 may not be joined to units 0 to 3
    // although it is adjacent to them.
    addComparison(comparisons, true);
    EXPECT_TRUE(held.hold(4, 1, one.data())) << "waits for more: not joined";
    // The source vector is gone when this statement ends, so a write given as a pointer has to be
    // copied.
    EXPECT_TRUE(held.hold(20, 2, filled(2, 0x22).data()));
    EXPECT_TRUE(destination.writes.empty());
    // Making the first comparison frees four units and leaves four held, which is within the bound
    // again, so the second one can stay in flight.
    EXPECT_TRUE(held.hold(22, 1, filled(1, 0x33).data())) << "past the most held";
    ASSERT_FALSE(destination.writes.empty()) << "the oldest comparison made";
    EXPECT_EQ(destination.writes.front(), (std::pair<std::uint64_t, std::uint32_t>{0, 4})) << "one write of four units";
    comparisons.compareAll();
    using Write = std::pair<std::uint64_t, std::uint32_t>;
    // Units 20 to 22 came as two writes but waited for the same comparisons, so they go out as
    // one.
    EXPECT_EQ(destination.writes, (std::vector<Write>{{0, 4}, {4, 1}, {20, 3}}));
    EXPECT_EQ(destination.units[22 * kUnit], 0x33);
    EXPECT_EQ(destination.units[20 * kUnit], 0x22);
    held.holdFor(nullptr, kUnit);
}

TEST(HeldWrites, ATakenBufferIsReplacedAndPartialByteReadsSeeTheHeldBytes)
{
    Destination destination;
    CrcComparisons comparisons;
    HeldWrites held(destination.writer());
    held.holdFor(&comparisons, kUnit);
    addComparison(comparisons, true);
    std::vector<std::uint8_t> chunk = filled(3, 0x5A);
    const std::uint8_t* given = chunk.data();
    // Passing the vector itself lets its buffer be taken over instead of copied; the caller gets
    // another one back in its place.
    EXPECT_TRUE(held.hold(8, 3, chunk));
    EXPECT_EQ(chunk.size(), 3 * kUnit) << "a buffer of the same size to read on into";
    EXPECT_NE(chunk.data(), given);
    std::vector<std::uint8_t> part(10, 0);
    // The read starts four bytes before unit 8, so the bytes of unit 7 keep what the caller had
    // and the next six come from the held write.
    held.overlayBytes(8 * kUnit - 4, part.size(), part.data());
    EXPECT_EQ(part, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
    std::vector<std::uint8_t> inside(kUnit, 0);
    held.overlay(10, 1, inside.data());
    EXPECT_EQ(inside, filled(1, 0x5A)) << "the last unit of a write that starts before the read";
    destination.fail = true;
    EXPECT_THROW(comparisons.compareAll(), std::runtime_error) << "the writer's error goes on";
    EXPECT_FALSE(held.empty()) << "a write that failed stays held";
    held.holdFor(nullptr, kUnit);
}

TEST(HeldWrites, TheBuffersOfShortWritesAfterLongRunsStayWithinTheMostHeld)
{
    // Joined runs leave spares of a megabyte; each short write after them,
    // waiting on a comparison of its own, keeps no more than its bytes.
    constexpr std::uint32_t kBlock = 4096;
    constexpr std::uint32_t kRunBlocks = HeldWrites::kJoinedBytes / kBlock;
    std::map<std::uint64_t, std::uint8_t> written;
    HeldWrites held(firstBytesInto(written, kBlock));
    held.mostHeldBytes = 8u << 20;
    // A bound well above the 601 comparisons queued at once, so it is the held writes that are
    // tested and not the limit of the comparisons.
    CrcComparisons comparisons(1000);
    held.holdFor(&comparisons, kBlock);
    std::size_t most = 0;
    const auto block = [](std::uint64_t n) { return std::vector<std::uint8_t>(kBlock, static_cast<std::uint8_t>(n)); };
    // The second round repeats the short writes at block numbers far from the first, so the counts
    // of the two do not mix.
    for (const bool runsFirst : {true, false}) {
        SCOPED_TRACE(runsFirst ? "after long runs" : "alone");
        std::uint64_t next = runsFirst ? 0 : 100000;
        // Something has to be in flight, or hold would refuse the first write.
        addComparison(comparisons, true);
        for (std::uint32_t run = 0; runsFirst && run < 8; ++run) {
            for (std::uint32_t i = 0; i < kRunBlocks; ++i, ++next)
                EXPECT_TRUE(held.hold(next, 1, block(next).data()));
            addComparison(comparisons, true);
            // The gap keeps the next run from being adjacent to this one.
            ++next;
        }
        comparisons.compareAll();
        // Blocks two apart, each behind its own comparison, cannot be joined. If each kept a whole
        // megabyte buffer for its 4096 bytes, it would take 256 times its size.
        for (int i = 0; i < 600; ++i, next += 2) {
            addComparison(comparisons, true);
            EXPECT_TRUE(held.hold(next, 1, block(next).data()));
            most = std::max(most, held.heldMemory());
        }
        // One joined buffer beyond the bound is tolerated.
        EXPECT_LE(most, held.mostHeldBytes + HeldWrites::kJoinedBytes);
        std::vector<std::uint8_t> seen(kBlock, 0);
        held.overlay(next - 2, 1, seen.data());
        EXPECT_EQ(seen, block(next - 2)) << "the last write still held, as written";
        // The last write is at next - 2, so next - 1000 is number 100 of the 600, counted from 0.
        // Its bytes must survive any change of buffer.
        held.overlay(next - 1000, 1, seen.data());
        EXPECT_EQ(seen, block(next - 1000)) << "a short write whose buffer was cut";
        comparisons.compareAll();
        EXPECT_TRUE(held.empty());
        for (const std::uint64_t at : {next - 2, next - 1000, next - 1200})
            EXPECT_EQ(written[at], static_cast<std::uint8_t>(at)) << at;
    }
    // Eight runs in the first round and 600 short writes in each of the two.
    EXPECT_EQ(written.size(), 8 * kRunBlocks + 1200);
    held.holdFor(nullptr, kBlock);
    EXPECT_LE(held.heldMemory(), held.mostHeldBytes) << "only spares";
}

TEST(HeldWrites, SparesOfShortWritesGiveWayToLargeBuffersTakenFromTheCaller)
{
    // Short writes leave spares of a block each up to the most held; the
    // caller's buffers of a megabyte taken over after them, each handed a
    // small spare back, do not add to those spares past the most.
    constexpr std::uint32_t kBlock = 4096;
    constexpr std::uint32_t kRunBlocks = HeldWrites::kJoinedBytes / kBlock;
    std::map<std::uint64_t, std::uint8_t> written;
    HeldWrites held(firstBytesInto(written, kBlock));
    held.mostHeldBytes = 2u << 20;
    CrcComparisons comparisons(1000);
    held.holdFor(&comparisons, kBlock);
    std::uint64_t next = 0;
    // With a bound of 2 MiB this makes 512 single blocks, each waiting separately, which fill the
    // bound exactly without passing it.
    for (std::uint32_t i = 0; i < held.mostHeldBytes / kBlock; ++i, next += 2) {
        addComparison(comparisons, true);
        EXPECT_TRUE(held.hold(next, 1, std::vector<std::uint8_t>(kBlock, static_cast<std::uint8_t>(next)).data()));
    }
    comparisons.compareAll();
    EXPECT_TRUE(held.empty());
    // Nothing is held any more, so this memory is spares; without them the next part would have
    // nothing to give way.
    EXPECT_GE(held.heldMemory(), held.mostHeldBytes / 2) << "the spares kept";
    std::size_t most = 0;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 12; ++i, next += kRunBlocks + 1) {
        addComparison(comparisons, true);
        // The buffer handed back by the previous turn may be smaller than a run, so it has to be
        // grown before it is filled.
        bytes.resize(HeldWrites::kJoinedBytes);
        std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(next));
        EXPECT_TRUE(held.hold(next, kRunBlocks, bytes));
        most = std::max(most, held.heldMemory());
    }
    // The twelve buffers come to several times the bound, so older ones must go out along the way
    // and the small spares must be given up to make room.
    EXPECT_LE(most, held.mostHeldBytes + HeldWrites::kJoinedBytes);
    comparisons.compareAll();
    EXPECT_TRUE(held.empty());
    // The loop moved next past the final run and its gap, so this is the first block of that run.
    EXPECT_EQ(written[next - kRunBlocks - 1], static_cast<std::uint8_t>(next - kRunBlocks - 1));
    EXPECT_EQ(written.size(), held.mostHeldBytes / kBlock + 12 * kRunBlocks);
}

} // namespace
} // namespace Tovra
