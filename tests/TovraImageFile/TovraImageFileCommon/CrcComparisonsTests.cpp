/*
 * Checks how CrcComparisons defers comparing stored CRCs with computed ones, using real
 * accumulators and crc32Update as the reference. One test feeds short sequences of files and
 * tracks how many have passed after each; the other plants a single wrong CRC among 500 gathered
 * files. In both, add takes over an accumulator that has already been updated, and compareAll
 * settles whatever is still in flight.
 */
#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tovra {
namespace {

// Files fed as a restore feeds them: "g" a gathered accumulator, "o" one of
// its own; the comparisons left in flight stay within both bounds, and each
// one's passing is counted in order.
TEST(CrcComparisons, GatheredOnesWaitBesideTheBoundOfTheOthers)
{
    // In the second case five gathered files fit (2 + 3), so the sixth makes the first one pass.
    // In the third, the second "o" exceeds the bound of one, and as comparisons go in order, the
    // two "g" ahead of the first "o" must pass with it: the count jumps from 0 to 3. A mostPending
    // of 0 defers nothing, even with 9 gathered allowed.
    const struct {
        const char* files;
        std::size_t mostPending;
        std::size_t mostGathered;
        // passed() after each file.
        std::vector<std::uint64_t> passed;
    } cases[] = {
        {"oooo", 2, 5, {0, 0, 1, 2}},
        {"gggggggg", 2, 3, {0, 0, 0, 0, 0, 1, 2, 3}},
        {"ggoooggg", 1, 4, {0, 0, 0, 3, 4, 4, 4, 4}},
        {"gggg", 0, 9, {1, 2, 3, 4}},
        {"ogog", 2, 0, {0, 0, 1, 2}},
    };
    std::vector<std::uint8_t> data(5000, 0x3C);
    for (const auto& c : cases) {
        // Declared before comparisons so that it outlives the accumulators they own.
        Crc32Gather gather;
        CrcComparisons comparisons(c.mostPending, c.mostGathered);
        std::vector<std::uint64_t> seen;
        comparisons.onPassed = [&](std::uint64_t passed) { seen.push_back(passed); };
        const std::string files = c.files;
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto crc = files[i] == 'g' ? std::make_unique<Crc32Accumulator>(false, 0, gather)
                                       : std::make_unique<Crc32Accumulator>(false);
            const auto n = static_cast<std::int32_t>(100 + 300 * i);
            crc->update(data.data(), n);
            comparisons.add(std::move(crc), crc32Update(0, data.data(), n),
                            [](std::uint32_t, std::uint32_t) { throw std::runtime_error("differs"); });
            EXPECT_EQ(comparisons.passed(), c.passed[i]) << c.files << " " << i;
        }
        comparisons.compareAll();
        EXPECT_EQ(comparisons.passed(), files.size()) << c.files;
        ASSERT_EQ(seen.size(), files.size()) << c.files;
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], i + 1) << c.files;
    }
}

// A gathered file whose CRC differs raises at its own comparison, with its
// stored and computed values, the files before it passed and those behind
// it never compared.
TEST(CrcComparisons, AGatheredMismatchRaisesAtItsOwnFile)
{
    std::vector<std::uint8_t> data(3000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    Crc32Gather gather;
    // The two bounds together exceed the 500 files, so they force no comparison while the loop is
    // still adding.
    CrcComparisons comparisons(4, 600);
    std::vector<std::size_t> differing;
    std::uint32_t storedSeen = 0, computedSeen = 0;
    const std::size_t bad = 250;
    try {
        for (std::size_t i = 0; i < 500; ++i) {
            auto crc = std::make_unique<Crc32Accumulator>(false, 0, gather);
            const auto n = static_cast<std::int32_t>(1000 + i % 2000);
            crc->update(data.data(), n);
            const std::uint32_t right = crc32Update(0, data.data(), n);
            // One flipped bit of the stored CRC makes file 250 differ. The callback can run long
            // after its loop turn has ended, so i is captured by value.
            comparisons.add(std::move(crc), i == bad ? right ^ 1 : right,
                            [&, i](std::uint32_t stored, std::uint32_t computed) {
                                differing.push_back(i);
                                storedSeen = stored;
                                computedSeen = computed;
                                throw std::runtime_error("differs");
                            });
        }
        comparisons.compareAll();
        FAIL() << "no mismatch raised";
    } catch (const std::runtime_error&) {
    }
    // After the throw, a second call must find nothing left to compare: neither the bad file nor
    // the 249 behind it may reach a callback.
    comparisons.compareAll();
    ASSERT_EQ(differing, std::vector<std::size_t>{bad});
    const std::uint32_t right = crc32Update(0, data.data(), static_cast<std::int32_t>(1000 + bad % 2000));
    EXPECT_EQ(storedSeen, right ^ 1);
    EXPECT_EQ(computedSeen, right);
    EXPECT_EQ(comparisons.passed(), bad);
}

} // namespace
} // namespace Tovra
