#include "tovra/src/rml/HoleControlClass.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace Tovra {
namespace {

using Range = std::pair<std::uint32_t, std::uint32_t>;

// The active holes, most recent first.
std::vector<Range> holes(const HoleControlClass& list)
{
    std::vector<Range> found;
    for (int h = list.head(); h != HoleControlClass::kNone; h = list.next(h))
        found.emplace_back(list.node(h).start, list.node(h).end);
    return found;
}

TEST(HoleControlClass, TouchingRangesWidenOneHoleAndDisjointOnesComeFirst)
{
    HoleControlClass list;
    ASSERT_TRUE(list.initialise(16));
    EXPECT_TRUE(list.isEmpty());
    ASSERT_TRUE(list.add(5, 10));
    ASSERT_TRUE(list.add(10, 20));
    EXPECT_EQ(holes(list), (std::vector<Range>{{5, 20}}));
    ASSERT_TRUE(list.add(30, 40));
    EXPECT_EQ(holes(list), (std::vector<Range>{{30, 40}, {5, 20}}));
    // A range between two holes widens only the first it meets.
    ASSERT_TRUE(list.add(20, 30));
    EXPECT_EQ(holes(list), (std::vector<Range>{{20, 40}, {5, 20}}));
}

TEST(HoleControlClass, RangesAcrossTheSequenceWrapCompareBySign)
{
    HoleControlClass list;
    ASSERT_TRUE(list.initialise(4));
    ASSERT_TRUE(list.add(0xFFFFFFF0u, 0xFFFFFFFFu));
    ASSERT_TRUE(list.add(0xFFFFFFFFu, 16));
    EXPECT_EQ(holes(list), (std::vector<Range>{{0xFFFFFFF0u, 16}}));
}

TEST(HoleControlClass, AFullPoolDoublesAndKeepsEveryHole)
{
    HoleControlClass list;
    ASSERT_TRUE(list.initialise(16));
    for (std::uint32_t i = 0; i < 17; ++i)
        ASSERT_TRUE(list.add(i * 10, i * 10 + 5));
    EXPECT_EQ(list.nodeCount(), 32u);
    const auto found = holes(list);
    ASSERT_EQ(found.size(), 17u);
    for (std::uint32_t i = 0; i < 17; ++i)
        EXPECT_EQ(found[16 - i], Range(i * 10, i * 10 + 5));
}

TEST(HoleControlClass, RefusedSizesAndHandlesChangeNothing)
{
    HoleControlClass list;
    EXPECT_FALSE(list.initialise(0));
    ASSERT_TRUE(list.initialise(16));
    EXPECT_FALSE(list.initialise(16));
    EXPECT_FALSE(list.resize(16));
    EXPECT_FALSE(list.resize(0));
    EXPECT_FALSE(list.remove(0)); // nothing active
    ASSERT_TRUE(list.add(1, 100));
    EXPECT_FALSE(list.remove(16));
    EXPECT_FALSE(list.remove(-5));
    EXPECT_FALSE(list.remove(list.head() == 0 ? 1 : 0)); // a free node
    EXPECT_EQ(holes(list), (std::vector<Range>{{1, 100}}));
    EXPECT_EQ(list.next(99), HoleControlClass::kNone);
    ASSERT_TRUE(list.remove(list.head()));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.holeCount(), 0u);
    list.release();
    EXPECT_EQ(list.nodeCount(), 0u);
    EXPECT_TRUE(list.resize(8)); // no pool: made anew
    EXPECT_EQ(list.nodeCount(), 8u);
}

TEST(HoleControlClass, RemovedNodesAreReusedWithoutGrowing)
{
    HoleControlClass list;
    ASSERT_TRUE(list.initialise(2));
    for (int round = 0; round < 100; ++round) {
        ASSERT_TRUE(list.add(round * 10u, round * 10u + 1));
        ASSERT_TRUE(list.add(round * 10u + 5, round * 10u + 6));
        EXPECT_TRUE(list.hasNoFreeNode());
        ASSERT_TRUE(list.remove(list.head()));
        ASSERT_TRUE(list.remove(list.head()));
    }
    EXPECT_EQ(list.nodeCount(), 2u);
}

} // namespace
} // namespace Tovra
