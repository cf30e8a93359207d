#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Tovra {
namespace {

TEST(Crc32, CheckValuesAndTheOwnEntryZero)
{
    const struct {
        std::string data;
        std::uint32_t crc;
    } cases[] = {
        {"abc", 0x2C17398Cu},
        {std::string(1, '\0'), 0x04C11DB7u},
        {std::string(2, '\0'), 0xD219C1DCu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crc32Update(0, c.data.data(), static_cast<std::int32_t>(c.data.size())), c.crc);
    EXPECT_EQ(crc32Update(0x12345678u, "x", 0), 0x12345678u);
    EXPECT_EQ(crc32TableEntry(0), 0x04C11DB7u);
    EXPECT_EQ(crc32TableEntry(1), 0x04C11DB7u);
    // Entries 1 to 255: the plain most-significant-bit-first table.
    for (unsigned i = 1; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
        EXPECT_EQ(crc32TableEntry(static_cast<std::uint8_t>(i)), r) << i;
    }
}

TEST(Crc32, PiecesContinueAndTheAccumulator)
{
    std::vector<std::uint8_t> data(1000);
    std::mt19937 random(7);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    data[0] = 0;
    const std::uint32_t whole = crc32Update(0, data.data(), 1000);
    for (int cut : {0, 1, 333, 999, 1000})
        EXPECT_EQ(crc32Update(crc32Update(0, data.data(), cut), data.data() + cut, 1000 - cut), whole) << cut;

    Crc32Accumulator on(false);
    on.update(data.data(), 400);
    on.update(data.data() + 400, 600);
    EXPECT_EQ(on.value(), whole);
    Crc32Accumulator off(true);
    off.update(data.data(), 1000);
    EXPECT_EQ(off.value(), 0u);
}

// Long runs go to the workers: several accumulators interleaved, runs
// short and long, a caller's buffer overwritten as soon as it is handed
// over, and one accumulator dropped with runs pending; each value is the
// one taken in place.
TEST(Crc32, AccumulatorsTakeTheirRunsInOrderBesideOneAnother)
{
    std::mt19937 random(11);
    std::vector<std::uint8_t> data(3 * 1024 * 1024);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    const std::int32_t lengths[] = {1, 4095, 4096, 65536, 7, 1 << 20, 300, 3 << 19};
    std::vector<std::uint32_t> expected(3, 0);
    {
        std::vector<std::unique_ptr<Crc32Accumulator>> crcs;
        for (int i = 0; i < 3; ++i)
            crcs.push_back(std::make_unique<Crc32Accumulator>(false));
        auto dropped = std::make_unique<Crc32Accumulator>(false);
        std::vector<std::uint8_t> buffer;
        std::size_t at = 0;
        for (int round = 0; round < 4; ++round) {
            for (std::size_t k = 0; k < std::size(lengths); ++k) {
                const std::size_t which = (k + static_cast<std::size_t>(round)) % 3;
                const auto n = static_cast<std::size_t>(lengths[k]);
                at = (at + 977) % (data.size() - n);
                buffer.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                              data.begin() + static_cast<std::ptrdiff_t>(at + n));
                expected[which] = crc32Update(expected[which], buffer.data(), lengths[k]);
                crcs[which]->update(buffer.data(), lengths[k]);
                if (dropped)
                    dropped->update(buffer.data(), lengths[k]);
                std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xA5});
            }
            if (round == 1)
                dropped.reset();
        }
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(crcs[i]->value(), expected[i]) << i;
        // The value can be asked for again, and runs go on after it.
        crcs[0]->update(data.data(), 5000);
        EXPECT_EQ(crcs[0]->value(), crc32Update(expected[0], data.data(), 5000));
    }
}

// Streams fed record by record in turn, each record's value asked for as a
// restore compares it with the image's: a byte changed in one record of one
// stream makes that record the first to differ, in that stream alone,
// whatever runs of the others are in flight or queued beyond the limit.
TEST(Crc32, AMismatchShowsAtItsOwnRecordOfItsOwnStream)
{
    const struct {
        const char* what;
        std::size_t streams;
        std::size_t records;
        std::size_t recordBytes;
        std::size_t updateBytes;
        // The stream and record changed; streams for none.
        std::size_t changedStream;
        std::size_t changedRecord;
    } cases[] = {
        {"second of two interleaved", 2, 6, 700 * 1024, 65536, 1, 3},
        {"first of four, first record", 4, 3, 300 * 1024, 32768, 0, 0},
        {"last record of one of three", 3, 4, 1 << 20, 65536, 2, 3},
        {"short records taken at once", 2, 8, 3000, 1000, 1, 5},
        {"more than the queue holds, none changed", 3, 3, 7 << 20, 65536, 3, 0},
    };
    std::mt19937 random(13);
    for (const auto& c : cases) {
        std::vector<std::vector<std::uint8_t>> data(c.streams);
        for (auto& d : data) {
            d.resize(c.records * c.recordBytes);
            for (auto& b : d)
                b = static_cast<std::uint8_t>(random());
        }
        std::vector<std::unique_ptr<Crc32Accumulator>> crcs;
        for (std::size_t s = 0; s < c.streams; ++s)
            crcs.push_back(std::make_unique<Crc32Accumulator>(false, static_cast<std::uint32_t>(s)));
        std::vector<std::uint32_t> expected(c.streams);
        for (std::size_t s = 0; s < c.streams; ++s)
            expected[s] = static_cast<std::uint32_t>(s);
        std::vector<std::size_t> firstDiffering(c.streams, c.records);
        std::vector<std::uint8_t> buffer;
        for (std::size_t r = 0; r < c.records; ++r) {
            for (std::size_t s = 0; s < c.streams; ++s) {
                const std::uint8_t* record = data[s].data() + r * c.recordBytes;
                expected[s] = crc32Update(expected[s], record, static_cast<std::int32_t>(c.recordBytes));
                for (std::size_t at = 0; at < c.recordBytes; at += c.updateBytes) {
                    const std::size_t n = std::min(c.updateBytes, c.recordBytes - at);
                    // The caller's buffer is used again as soon as it is handed over.
                    buffer.assign(record + at, record + at + n);
                    if (s == c.changedStream && r == c.changedRecord && at == 0)
                        buffer[n / 2] ^= 0x10;
                    crcs[s]->update(buffer.data(), static_cast<std::int32_t>(n));
                    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0x5A});
                }
            }
            for (std::size_t s = 0; s < c.streams; ++s)
                if (crcs[s]->value() != expected[s] && firstDiffering[s] == c.records)
                    firstDiffering[s] = r;
        }
        for (std::size_t s = 0; s < c.streams; ++s)
            EXPECT_EQ(firstDiffering[s], s == c.changedStream ? c.changedRecord : c.records) << c.what << " " << s;
    }
}

// Many accumulators sharing a gather, with runs empty, short, across a
// batch's end and longer than a batch, some fed in turn with others, a
// caller's buffer overwritten at once: each value is its own run's, asked
// for newest first, oldest first or twice, with one dropped unasked.
TEST(Crc32, GatheredAccumulatorsKeepTheirOwnValues)
{
    std::mt19937 random(19);
    std::vector<std::uint8_t> data(2 << 20);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    const std::size_t batch = Crc32Accumulator::kBatchBytes;
    const std::size_t lengths[] = {0, 1, 2700, 4096, 100, batch - 5000, 9000, batch, batch + 1, 3 * batch + 17, 37};
    for (const bool newestFirst : {false, true}) {
        Crc32Gather gather;
        std::vector<std::unique_ptr<Crc32Accumulator>> crcs;
        std::vector<std::uint32_t> expected;
        std::vector<std::uint8_t> buffer;
        std::size_t at = 0;
        const auto feed = [&](std::size_t which, std::size_t n) {
            at = (at + 7919) % (data.size() - n);
            buffer.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                          data.begin() + static_cast<std::ptrdiff_t>(at + n));
            expected[which] = crc32Update(expected[which], buffer.data(), static_cast<std::int32_t>(n));
            crcs[which]->update(buffer.data(), static_cast<std::int32_t>(n));
            std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xC3});
        };
        for (int round = 0; round < 3; ++round) {
            for (const std::size_t n : lengths) {
                const auto start = static_cast<std::uint32_t>(random());
                crcs.push_back(std::make_unique<Crc32Accumulator>(false, start, gather));
                expected.push_back(start);
                // In pieces, the earlier accumulator fed between them.
                feed(crcs.size() - 1, n / 3);
                if (crcs.size() > 1)
                    feed(crcs.size() - 2, 333);
                feed(crcs.size() - 1, n - n / 3);
            }
        }
        crcs[4].reset();
        Crc32Accumulator off(true, 0, gather);
        off.update(data.data(), 5000);
        EXPECT_EQ(off.value(), 0u);
        for (std::size_t k = 0; k < crcs.size(); ++k) {
            const std::size_t i = newestFirst ? crcs.size() - 1 - k : k;
            if (crcs[i]) {
                EXPECT_EQ(crcs[i]->value(), expected[i]) << newestFirst << " " << i;
            }
        }
        // Asked again, and fed on after its value.
        EXPECT_EQ(crcs[2]->value(), expected[2]);
        crcs[2]->update(data.data(), 3000);
        EXPECT_EQ(crcs[2]->value(), crc32Update(expected[2], data.data(), 3000));
    }
}

// Callers on threads of their own, each with accumulators in flight at
// once, get the values of their own runs.
TEST(Crc32, CallersOnSeveralThreadsShareTheWorkers)
{
    constexpr int kCallers = 4;
    std::vector<std::uint8_t> data(3 << 20);
    std::mt19937 random(17);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    // A count for each caller thread: those with a gather after the others.
    std::vector<int> wrong(2 * kCallers, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                Crc32Accumulator a(false), b(false, 0xFFFFFFFFu);
                const std::size_t cut = static_cast<std::size_t>(t * 100000 + round * 7919);
                for (std::size_t at = 0; at < data.size(); at += 65536) {
                    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(65536, data.size() - at));
                    a.update(data.data() + at, n);
                    if (at >= cut)
                        b.update(data.data() + at, n);
                }
                const std::size_t from = (cut + 65535) / 65536 * 65536;
                wrong[static_cast<std::size_t>(t)] +=
                    (a.value() != crc32Update(0, data.data(), static_cast<std::int32_t>(data.size()))) +
                    (b.value() != crc32Update(0xFFFFFFFFu, data.data() + from,
                                              static_cast<std::int32_t>(data.size() - from)));
            }
        });
    }
    // Beside them, callers each with a gather of many short runs.
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&, t] {
            Crc32Gather gather;
            std::vector<std::unique_ptr<Crc32Accumulator>> crcs;
            std::vector<std::size_t> from;
            for (std::size_t i = 0; i < 2000; ++i) {
                crcs.push_back(std::make_unique<Crc32Accumulator>(false, 0, gather));
                from.push_back((i * 7919 + static_cast<std::size_t>(t) * 131) % (data.size() - 3000));
                crcs.back()->update(data.data() + from.back(), 2700);
                // Asked for a few hundred behind, as a restore compares them.
                if (i >= 300) {
                    const std::size_t k = i - 300;
                    wrong[static_cast<std::size_t>(kCallers + t)] +=
                        crcs[k]->value() != crc32Update(0, data.data() + from[k], 2700);
                }
            }
            for (std::size_t k = 1700; k < crcs.size(); ++k)
                wrong[static_cast<std::size_t>(kCallers + t)] +=
                    crcs[k]->value() != crc32Update(0, data.data() + from[k], 2700);
        });
    }
    for (auto& c : callers)
        c.join();
    for (std::size_t t = 0; t < wrong.size(); ++t)
        EXPECT_EQ(wrong[t], 0) << t;
}

// The register one byte at a time, most significant bit first, as the
// header defines it.
std::uint32_t bytewise(std::uint32_t r, const std::vector<std::uint8_t>& data, std::size_t from, std::size_t n)
{
    for (std::size_t i = from; i < from + n; ++i)
        r = (r << 8) ^ crc32TableEntry(static_cast<std::uint8_t>((r >> 24) ^ data[i]));
    return r;
}

// Data whose table index is 0 at the chosen byte positions (position % 8
// in zeroAt), random elsewhere.
std::vector<std::uint8_t> zeroIndexData(std::size_t n, std::uint32_t start, unsigned zeroAt, std::mt19937& random)
{
    std::vector<std::uint8_t> data(n);
    std::uint32_t r = start;
    for (std::size_t i = 0; i < n; ++i) {
        data[i] = (zeroAt >> (i % 8) & 1) != 0 ? static_cast<std::uint8_t>(r >> 24) : static_cast<std::uint8_t>(random());
        r = (r << 8) ^ crc32TableEntry(static_cast<std::uint8_t>((r >> 24) ^ data[i]));
    }
    return data;
}

TEST(Crc32, EveryLengthOffsetAndZeroIndexMatchesTheBytewiseRegister)
{
    std::mt19937 random(3);
    // Zero indices nowhere, at each single position of an eight-byte step,
    // at several and everywhere; all zero bytes too.
    std::vector<unsigned> patterns = {0x00, 0x03, 0x81, 0x55, 0xFF};
    for (unsigned m = 0; m < 8; ++m)
        patterns.push_back(1u << m);
    for (const unsigned zeroAt : patterns) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            for (const std::uint32_t start : {0u, static_cast<std::uint32_t>(random())}) {
                // The forced indices hold from the offset on, for this start.
                std::vector<std::uint8_t> data(offset);
                for (auto& b : data)
                    b = static_cast<std::uint8_t>(random());
                const std::vector<std::uint8_t> forced = zeroIndexData(300, start, zeroAt, random);
                data.insert(data.end(), forced.begin(), forced.end());
                for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 300u})
                    EXPECT_EQ(crc32Update(start, data.data() + offset, static_cast<std::int32_t>(n)),
                              bytewise(start, data, offset, n))
                        << zeroAt << " " << offset << " " << start << " " << n;
            }
        }
    }
    const std::vector<std::uint8_t> zeros(4096, 0);
    EXPECT_EQ(crc32Update(0, zeros.data(), 4096), bytewise(0, zeros, 0, 4096));
    const std::vector<std::uint8_t> large = zeroIndexData(1 << 20, 0, 0x10, random);
    EXPECT_EQ(crc32Update(0, large.data(), 1 << 20), bytewise(0, large, 0, 1 << 20));
}

// Lengths across the 32-byte blocks of the carry-less form, unaligned
// starts, data of every kind (random, all zero, many zero bytes, a zero
// index every third byte) and runs continued from one another: each value
// is the bytewise register's.
TEST(Crc32, LengthsAlignmentsAndChainedRunsMatchTheBytewiseRegister)
{
    std::mt19937 random(29);
    constexpr std::size_t kLong = (1u << 20) + 3;
    const std::size_t pad = 16;
    std::vector<std::vector<std::uint8_t>> kinds;
    kinds.push_back(std::vector<std::uint8_t>(kLong + pad));
    for (auto& b : kinds.back())
        b = static_cast<std::uint8_t>(random());
    kinds.emplace_back(kLong + pad, 0);
    kinds.push_back(std::vector<std::uint8_t>(kLong + pad));
    for (auto& b : kinds.back())
        b = random() % 4 == 0 ? 0 : static_cast<std::uint8_t>(random());
    kinds.push_back(zeroIndexData(kLong + pad, 0, 0x49, random));
    for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
        const std::vector<std::uint8_t>& data = kinds[kind];
        for (const std::size_t n : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 65u, 4095u, 4096u}) {
            for (const std::size_t offset : {0u, 1u, 3u, 7u, 13u}) {
                for (const std::uint32_t start : {0u, 0xFFFFFFFFu, static_cast<std::uint32_t>(random())})
                    EXPECT_EQ(crc32Update(start, data.data() + offset, static_cast<std::int32_t>(n)),
                              bytewise(start, data, offset, n))
                        << kind << " " << n << " " << offset << " " << start;
            }
        }
        for (const std::size_t offset : {0u, 3u})
            EXPECT_EQ(crc32Update(0, data.data() + offset, static_cast<std::int32_t>(kLong)),
                      bytewise(0, data, offset, kLong))
                << kind << " " << offset;
        // Runs of uneven lengths, each continuing the last.
        const std::uint32_t whole = bytewise(0, data, 1, 70000);
        std::uint32_t chained = 0;
        std::size_t at = 1;
        for (std::size_t i = 0; at < 70001; ++i) {
            const std::size_t cuts[] = {3, 31, 32, 33, 100, 4097, 1, 64};
            const std::size_t n = std::min(cuts[i % 8], 70001 - at);
            chained = crc32Update(chained, data.data() + at, static_cast<std::int32_t>(n));
            at += n;
        }
        EXPECT_EQ(chained, whole) << kind;
    }
}

// Runs taken side by side: fewer and more runs than are taken at once, of
// lengths that end together, one after another or inside a block, on data
// of every kind with zero indices; each value is the bytewise register's.
TEST(Crc32, RunsSideBySideMatchTheBytewiseRegister)
{
    std::mt19937 random(41);
    std::vector<std::vector<std::uint8_t>> kinds;
    kinds.push_back(std::vector<std::uint8_t>(70000));
    for (auto& b : kinds.back())
        b = static_cast<std::uint8_t>(random());
    kinds.emplace_back(70000, 0);
    kinds.push_back(zeroIndexData(70000, 0, 0x49, random));
    kinds.push_back(zeroIndexData(70000, 0, 0x01, random));
    const struct {
        const char* what;
        std::vector<std::size_t> lengths;
    } cases[] = {
        {"one", {65536}},
        {"two alike", {4096, 4096}},
        {"as many as at once, uneven", {128, 129, 1000, 70000 - 7}},
        {"more than at once", {70000, 512, 31, 0, 6000, 128, 127, 70000, 1}},
        {"short ones only", {0, 1, 31, 32, 127}},
    };
    for (const auto& c : cases) {
        std::vector<Crc32Run> runs;
        std::vector<std::uint32_t> expected;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            const std::vector<std::uint8_t>& data = kinds[i % kinds.size()];
            const std::size_t offset = (i * 3) % (data.size() - c.lengths[i] + 1);
            // The zero-index data holds its indices from 0 only.
            const std::uint32_t start = i % kinds.size() >= 2 ? 0 : static_cast<std::uint32_t>(random());
            runs.push_back({start, data.data() + offset, c.lengths[i]});
            expected.push_back(bytewise(start, data, offset, c.lengths[i]));
        }
        crc32UpdateRuns(runs.data(), runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].value, expected[i]) << c.what << " " << i;
            EXPECT_EQ(runs[i].length, 0u) << c.what << " " << i;
        }
    }
}

// Accumulators of one gather whose runs take turns (one's, another's, the
// first's again) in the same shared batch: each value is its runs' in order.
TEST(Crc32, GatheredRunsTakingTurnsKeepTheirOrder)
{
    std::mt19937 random(43);
    std::vector<std::uint8_t> data(1 << 20);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    Crc32Gather gather;
    std::vector<std::unique_ptr<Crc32Accumulator>> crcs;
    std::vector<std::uint32_t> expected(5, 0);
    for (std::size_t i = 0; i < expected.size(); ++i)
        crcs.push_back(std::make_unique<Crc32Accumulator>(false, 0, gather));
    std::size_t at = 0;
    for (std::size_t turn = 0; turn < 400; ++turn) {
        const std::size_t which = (turn * 7) % expected.size();
        const std::size_t n = 200 + (turn * 131) % 3000;
        at = (at + 4099) % (data.size() - n);
        crcs[which]->update(data.data() + at, static_cast<std::int32_t>(n));
        expected[which] = crc32Update(expected[which], data.data() + at, static_cast<std::int32_t>(n));
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(crcs[i]->value(), expected[i]) << i;
}

// A walk ended by an error drops its accumulators with batches queued, its
// own and a gather's: none of them is left to the workers.
TEST(Crc32, DroppedAccumulatorsLeaveNoBatchToTheWorkers)
{
    std::vector<std::uint8_t> data(1 << 20);
    std::mt19937 random(47);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    for (const bool gathered : {false, true}) {
        SCOPED_TRACE(gathered);
        {
            auto gather = std::make_unique<Crc32Gather>();
            std::vector<std::unique_ptr<Crc32Accumulator>> crcs;
            // Many workers (one a core but one) can keep up with a few files:
            // files are added until some of their batches wait.
            for (int i = 0; i < 40 || (crc32BatchesWaiting() == 0 && i < 400); ++i) {
                crcs.push_back(gathered ? std::make_unique<Crc32Accumulator>(false, 0, *gather)
                                        : std::make_unique<Crc32Accumulator>(false));
                for (std::size_t at = 0; at < data.size(); at += 65536)
                    crcs.back()->update(data.data() + at, 65536);
            }
            if (crc32BatchesWaiting() == 0)
                GTEST_SKIP() << "the workers kept up with every file: nothing was left to drop";
            // The comparisons go first, the gather after them.
            crcs.clear();
            gather.reset();
        }
        EXPECT_EQ(crc32BatchesWaiting(), 0u);
        // The workers go on with accumulators made after.
        Crc32Accumulator crc(false);
        crc.update(data.data(), static_cast<std::int32_t>(data.size()));
        EXPECT_EQ(crc.value(), crc32Update(0, data.data(), static_cast<std::int32_t>(data.size())));
    }
}

// Without a zero table index on the way the register is the textbook one,
// which cksum computes over the data and its length.
TEST(Crc32, MatchesCksumWhereNoIndexIsZero)
{
    std::mt19937 random(11);
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 100);
        std::vector<std::uint8_t> data(200);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> withLength = data;
        for (std::size_t n = data.size(); n != 0; n >>= 8)
            withLength.push_back(static_cast<std::uint8_t>(n));
        bool zeroIndex = false;
        std::uint32_t r = 0;
        for (std::uint8_t b : withLength) {
            const std::uint8_t index = static_cast<std::uint8_t>((r >> 24) ^ b);
            zeroIndex = zeroIndex || index == 0;
            r = (r << 8) ^ (index == 0 ? 0 : crc32TableEntry(index));
        }
        if (zeroIndex)
            continue;

        const auto path = std::filesystem::temp_directory_path() /
                          ("tovra-crc32-" + std::to_string(::getpid()) + ".bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 200);
        const std::string command = "cksum < " + path.string();
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        unsigned long expected = 0;
        ASSERT_EQ(std::fscanf(pipe, "%lu", &expected), 1);
        ::pclose(pipe);
        std::filesystem::remove(path);
        const std::uint32_t ours =
            crc32Update(0, withLength.data(), static_cast<std::int32_t>(withLength.size()));
        EXPECT_EQ(~ours, static_cast<std::uint32_t>(expected));
        return;
    }
}

} // namespace
} // namespace Tovra
