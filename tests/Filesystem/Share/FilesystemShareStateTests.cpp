#include "Filesystem/Share/FilesystemShareState.h"

#include <gtest/gtest.h>

using namespace Tovra::Filesystem;

namespace {

TEST(FilesystemShareState, SharedGrantsKeepTheExclusiveOneOut)
{
    FilesystemShareState state;
    auto first = state.requestAccess(2);
    auto second = state.requestAccess(0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(state.getSharedCount(), 2u);
    EXPECT_FALSE(state.requestAccess(1));
    auto copy = first;
    first.reset();
    EXPECT_FALSE(state.requestAccess(1));
    copy.reset();
    second.reset();
    EXPECT_TRUE(state.requestAccess(1));
}

TEST(FilesystemShareState, AnExclusiveGrantRefusesEveryRequest)
{
    FilesystemShareState state;
    auto exclusive = state.requestAccess(1);
    ASSERT_TRUE(exclusive);
    EXPECT_FALSE(state.requestAccess(1));
    EXPECT_FALSE(state.requestAccess(2));
    EXPECT_FALSE(state.requestAccess(0));
    exclusive.reset();
    EXPECT_TRUE(state.requestAccess(2));
}

} // namespace
