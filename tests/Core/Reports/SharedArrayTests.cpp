#include "Core/SharedArray.h"

#include <gtest/gtest.h>

using Tovra::Core::SharedArray;

namespace {

struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

TEST(SharedArray, LastHolderFreesTheArray)
{
    Counted::alive = 0;
    {
        SharedArray<Counted> first(new Counted[3]);
        EXPECT_EQ(Counted::alive, 3);
        EXPECT_EQ(first.useCount(), 1);
        {
            SharedArray<Counted> copy = first;
            SharedArray<Counted> assigned;
            assigned = copy;
            EXPECT_EQ(first.useCount(), 3);
            EXPECT_EQ(copy.get(), first.get());
            SharedArray<Counted> moved(std::move(assigned));
            EXPECT_EQ(assigned.get(), nullptr);
            EXPECT_EQ(first.useCount(), 3);
        }
        EXPECT_EQ(first.useCount(), 1);
        EXPECT_EQ(Counted::alive, 3);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(SharedArray, AssignAndReleaseDropOnlyThisHoldersReference)
{
    Counted::alive = 0;
    SharedArray<Counted> first(new Counted[2]);
    SharedArray<Counted> second = first;
    second.assign(new Counted[1]);
    EXPECT_EQ(Counted::alive, 3);
    EXPECT_EQ(first.useCount(), 1);
    EXPECT_EQ(second.useCount(), 1);
    first.release();
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(Counted::alive, 1);
    second.assign(nullptr);
    EXPECT_EQ(second.useCount(), 0);
    EXPECT_EQ(Counted::alive, 0);
}

// Taking again the array already held neither frees it nor starts a
// second count.
TEST(SharedArray, AssigningTheHeldArrayKeepsItAndItsCount)
{
    Counted::alive = 0;
    SharedArray<Counted> first(new Counted[2]);
    first.assign(first.get());
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(first.useCount(), 1);
    SharedArray<Counted> second = first;
    second.assign(first.get());
    EXPECT_EQ(first.useCount(), 2);
    second.release();
    first.release();
    EXPECT_EQ(Counted::alive, 0);
}

} // namespace
