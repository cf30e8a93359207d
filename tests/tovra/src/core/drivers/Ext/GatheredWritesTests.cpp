// Writes gathered into runs: what reaches the device, in which order, and
// what a read of the destination sees meanwhile.
#include "tovra/src/core/drivers/Ext/GatheredWrites.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

namespace {

using Tovra::Ext::GatheredWrites;

constexpr std::uint32_t kBlock = 8;

struct Device {
    std::map<std::uint64_t, std::uint8_t> blocks; // each block filled with one byte
    std::vector<std::pair<std::uint64_t, std::uint64_t>> writes;

    GatheredWrites::Writer writer()
    {
        return [this](std::uint64_t first, std::uint64_t count, const std::uint8_t* bytes) {
            writes.emplace_back(first, count);
            for (std::uint64_t b = 0; b < count; ++b)
                blocks[first + b] = bytes[b * kBlock];
        };
    }
};

std::vector<std::uint8_t> filled(std::uint64_t count, std::uint8_t value)
{
    return std::vector<std::uint8_t>(static_cast<std::size_t>(count * kBlock), value);
}

TEST(GatheredWrites, RunsLeaveInDiskOrderWithTheLastBytesOfEachBlock)
{
    Device device;
    GatheredWrites gathered(kBlock, 64 * kBlock, device.writer());
    // Data written on block by block, an inode table block written again
    // between them, and a block before them all.
    for (std::uint64_t b = 100; b < 110; ++b) {
        gathered.write(b, 1, filled(1, static_cast<std::uint8_t>(b)).data());
        gathered.write(20, 1, filled(1, static_cast<std::uint8_t>(b)).data());
    }
    gathered.write(5, 2, filled(2, 1).data());
    EXPECT_TRUE(device.writes.empty());
    EXPECT_EQ(gathered.runs(), 3u);

    // A read sees what is gathered.
    std::vector<std::uint8_t> out = filled(12, 0xEE);
    gathered.overlay(99, 12, out.data());
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[1 * kBlock], 100);
    EXPECT_EQ(out[10 * kBlock], 109);
    EXPECT_EQ(out[11 * kBlock], 0xEE);
    std::vector<std::uint8_t> bytes(3, 0);
    gathered.overlayBytes(20 * kBlock + 2, 3, bytes.data());
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(3, 109));

    gathered.flush();
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{5, 2}, {20, 1}, {100, 10}};
    EXPECT_EQ(device.writes, expected);
    EXPECT_EQ(device.blocks[20], 109);
    EXPECT_EQ(gathered.gatheredBytes(), 0u);
}

TEST(GatheredWrites, OverlapsAndLargeWritesKeepTheDevicesOrder)
{
    struct Case {
        const char* what;
        std::uint64_t first;
        std::uint64_t count;
        // Writes the device sees before the flush.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> before;
    };
    const Case cases[] = {
        {"inside a run: in place", 11, 2, {}},
        {"over a run's end", 13, 4, {{10, 5}}},
        {"over two runs", 12, 10, {{10, 5}, {20, 2}}},
        {"as large as the limit: at once, after what it overlaps", 0, 16, {{10, 5}, {0, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device device;
        GatheredWrites gathered(kBlock, 16 * kBlock, device.writer());
        gathered.write(10, 5, filled(5, 1).data());
        gathered.write(20, 2, filled(2, 2).data());
        gathered.write(c.first, c.count, filled(c.count, 9).data());
        EXPECT_EQ(device.writes, c.before);
        gathered.flush();
        // Every block holds the last bytes written to it.
        for (std::uint64_t b = 10; b < 15; ++b)
            EXPECT_EQ(device.blocks[b], b >= c.first && b < c.first + c.count ? 9 : 1) << b;
        for (std::uint64_t b = 20; b < 22; ++b)
            EXPECT_EQ(device.blocks[b], b >= c.first && b < c.first + c.count ? 9 : 2) << b;
    }
}

TEST(GatheredWrites, EnoughGatheredLeavesAtOnce)
{
    Device device;
    GatheredWrites gathered(kBlock, 4 * kBlock, device.writer());
    for (std::uint64_t b = 0; b < 9; ++b)
        gathered.write(b, 1, filled(1, 3).data());
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{0, 4}, {4, 4}};
    EXPECT_EQ(device.writes, expected);
    EXPECT_EQ(gathered.gatheredBytes(), kBlock);
}

TEST(GatheredWrites, LongRunsAndLongOwnedWritesLeaveWithTheirMemory)
{
    Device device;
    // Runs of 4 blocks or more leave through the hand, which takes the
    // bytes and leaves a buffer of other bytes in their place.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> handed;
    std::vector<const std::uint8_t*> takenMemory;
    const Tovra::Disk::UnfilledPageBytes::allocator_type unfilled;
    GatheredWrites gathered(
        kBlock, 16 * kBlock, device.writer(),
        [&](std::uint64_t first, std::uint64_t count, Tovra::Disk::UnfilledPageBytes& bytes) {
            handed.emplace_back(first, count);
            takenMemory.push_back(bytes.data());
            device.writer()(first, count, bytes.data());
            device.writes.pop_back();
            Tovra::Disk::UnfilledPageBytes other(static_cast<std::size_t>(kBlock), 0xEE, unfilled);
            bytes.swap(other);
        },
        4 * kBlock);
    gathered.write(10, 2, filled(2, 1).data());
    gathered.write(30, 5, filled(5, 2).data());
    // An owned write as long as the limit, over the run at 30: that run
    // leaves first, then the write, from its own memory.
    Tovra::Disk::UnfilledPageBytes owned(static_cast<std::size_t>(16 * kBlock), 3, unfilled);
    const std::uint8_t* memory = owned.data();
    gathered.write(32, 16, owned);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> first = {{30, 5}, {32, 16}};
    EXPECT_EQ(handed, first);
    EXPECT_EQ(takenMemory.back(), memory);
    EXPECT_NE(owned.data(), memory);
    // A shorter owned write is gathered as a copy, here growing the run at
    // 10 long enough to be handed; a short run goes through the writer.
    Tovra::Disk::UnfilledPageBytes shortOwned(static_cast<std::size_t>(2 * kBlock), 4, unfilled);
    gathered.write(12, 2, shortOwned);
    EXPECT_EQ(shortOwned, Tovra::Disk::UnfilledPageBytes(static_cast<std::size_t>(2 * kBlock), 4, unfilled));
    gathered.write(60, 1, filled(1, 5).data());
    gathered.flush();
    EXPECT_EQ(handed.back(), (std::pair<std::uint64_t, std::uint64_t>{10, 4}));
    EXPECT_EQ(device.writes, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{60, 1}}));
    // The device holds the last bytes written to each block.
    for (std::uint64_t b = 30; b < 48; ++b)
        EXPECT_EQ(device.blocks[b], b < 32 ? 2 : 3) << b;
    EXPECT_EQ(device.blocks[11], 1);
    EXPECT_EQ(device.blocks[13], 4);
    EXPECT_EQ(device.blocks[60], 5);
    EXPECT_EQ(gathered.gatheredBytes(), 0u);
}

TEST(GatheredWrites, LongRunsGrowInTheMemoryTheHandLeaves)
{
    // Copies of many small files: runs that grow past a quarter MiB leave
    // through the hand, and the buffer it leaves holds a later run, so that
    // the gather takes no fresh memory for it.
    constexpr std::uint32_t block = 4096;
    constexpr std::size_t most = 1u << 20;
    const Tovra::Disk::UnfilledPageBytes::allocator_type unfilled;
    // The hand leaves buffers of a size of their own, told apart from any
    // the gather makes by their capacity.
    constexpr std::size_t leftBytes = most + 3 * block;
    std::vector<std::pair<const std::uint8_t*, std::size_t>> taken;
    std::vector<const std::uint8_t*> left;
    std::map<std::uint64_t, std::uint8_t> device;
    std::vector<Tovra::Disk::UnfilledPageBytes> held;
    GatheredWrites gathered(
        block, most, [&](std::uint64_t first, std::uint64_t count, const std::uint8_t* bytes) {
            for (std::uint64_t b = 0; b < count; ++b)
                device[first + b] = bytes[b * block];
        },
        [&](std::uint64_t first, std::uint64_t count, Tovra::Disk::UnfilledPageBytes& bytes) {
            for (std::uint64_t b = 0; b < count; ++b)
                device[first + b] = bytes[b * block];
            taken.emplace_back(bytes.data(), bytes.capacity());
            Tovra::Disk::UnfilledPageBytes other(leftBytes, 0xEE, unfilled);
            left.push_back(other.data());
            bytes.swap(other);
            held.push_back(std::move(other));
        },
        most / 2);
    constexpr std::uint64_t perFile = 4;
    for (std::uint64_t round = 0; round < 3; ++round) {
        const std::uint64_t start = 1000 * round;
        for (std::uint64_t b = 0; b < most / block; b += perFile) {
            std::vector<std::uint8_t> file(perFile * block);
            for (std::uint64_t k = 0; k < perFile; ++k)
                file[k * block] = static_cast<std::uint8_t>(round * 7 + (b + k) % 200);
            gathered.write(start + b, perFile, file.data());
        }
        ASSERT_EQ(taken.size(), round + 1);
        if (round > 0) {
            EXPECT_EQ(taken[round].first, left[round - 1]) << round;
            EXPECT_EQ(taken[round].second, leftBytes) << round;
        }
        for (std::uint64_t b = 0; b < most / block; ++b)
            ASSERT_EQ(device[start + b], static_cast<std::uint8_t>(round * 7 + b % 200)) << round << " " << b;
    }
    EXPECT_EQ(gathered.gatheredBytes(), 0u);
}

} // namespace
