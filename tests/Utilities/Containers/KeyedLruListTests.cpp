#include "Utilities/Containers/KeyedLruList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using Tovra::Utilities::KeyedLruList;

namespace {

using List = KeyedLruList<std::int64_t, std::int64_t>;

// Keys from the least recent to the most recent.
std::vector<std::int64_t> byAge(List& list)
{
    std::vector<std::int64_t> keys;
    for (std::int64_t key = list.leastRecent(); key != List::kEnd && keys.size() < 100; key = list.newerThan(key).first)
        keys.push_back(key);
    return keys;
}

} // namespace

TEST(KeyedLruList, EmptyListsSentinelNamesItself)
{
    List list;
    EXPECT_EQ(list.sentinel().previous, 0x7FFFFFFFFFFFFFFF);
    EXPECT_EQ(list.sentinel().next, 0x7FFFFFFFFFFFFFFF);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.leastRecent(), List::kEnd);
}

TEST(KeyedLruList, LinkingAfterTheSentinelOrdersByUse)
{
    List list;
    for (std::int64_t key : {10, 20, 30}) {
        list.insert(key, key * 100);
    }
    EXPECT_EQ(list.sentinel().next, 30);
    EXPECT_EQ(list.sentinel().previous, 10);
    EXPECT_EQ(list.newerThan(10).first, 20);
    ASSERT_NE(list.newerThan(10).second, nullptr);
    EXPECT_EQ(*list.newerThan(10).second, 2000);
    EXPECT_EQ(list.newerThan(30).first, List::kEnd);
    EXPECT_EQ(list.newerThan(30).second, nullptr);

    // Used again: 20 becomes the least recent.
    list.unlink(10);
    list.linkAfter(10, List::kEnd);
    EXPECT_EQ(list.sentinel().previous, 20);
    EXPECT_EQ(list.mostRecent(), 10);
    EXPECT_EQ(byAge(list), (std::vector<std::int64_t>{20, 30, 10}));
}

TEST(KeyedLruList, EvictionAndCapacity)
{
    KeyedLruList<std::uint32_t, std::shared_ptr<int>> list(2);
    EXPECT_EQ(list.kEnd, 0xFFFFFFFFu);
    list.insert(1, std::make_shared<int>(1));
    EXPECT_FALSE(list.full());
    list.insert(2, std::make_shared<int>(2));
    EXPECT_TRUE(list.full());
    EXPECT_TRUE(list.touch(1));
    EXPECT_EQ(list.leastRecent(), 2u);
    EXPECT_TRUE(list.erase(list.leastRecent()));
    EXPECT_FALSE(list.full());
    EXPECT_EQ(list.leastRecent(), 1u);
    EXPECT_EQ(list.mostRecent(), 1u);
    EXPECT_FALSE(list.erase(2));
    EXPECT_FALSE(list.touch(7));
    EXPECT_EQ(list.find(7), nullptr);
    // Inserting a held key replaces its value and keeps one entry.
    list.insert(1, std::make_shared<int>(5));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(**list.find(1), 5);
    EXPECT_TRUE(list.erase(1));
    EXPECT_TRUE(list.empty());
}
