/*
 * Checks two implementations of the AsyncIo interface: one that is complete from the start and
 * carries a stored result, and one that forwards to an attached operation. A result is a shared
 * error pointer, null for success, plus a byte count written through an optional pointer.
 * Reference counts show who holds an error or a handle at each point, and a mock records what the
 * forwarding object passes on. The forwarding object needs attach() before any operation is called
 * on it.
 */
#include "Utilities/AsyncIo/AsyncIoComplete.h"
#include "Utilities/AsyncIo/AsyncIoLogging.h"

#include "Core/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using Tovra::Core::ErrorString;
using Tovra::Core::GenericError;
using Tovra::Utilities::AsyncIo;
using Tovra::Utilities::AsyncIoComplete;
using Tovra::Utilities::AsyncIoLogging;

namespace {

TEST(AsyncIoCompleteTest, FinishedFromTheStart)
{
    auto io = std::make_shared<AsyncIoComplete>();
    io->setResult(nullptr, 4096);
    EXPECT_TRUE(io->isComplete());
    // Nothing is pending, so the shortest and the longest timeout both return at once, and abort()
    // leaves the stored result intact.
    io->wait(0);
    io->wait(0xFFFFFFFFu);
    io->abort();
    std::uint64_t count = 0;
    EXPECT_EQ(io->getResult(&count), nullptr);
    EXPECT_EQ(count, 4096u);
    count = 0;
    EXPECT_EQ(io->waitForResult(&count), nullptr);
    EXPECT_EQ(count, 4096u);
}

TEST(AsyncIoCompleteTest, SharesItsErrorAndTheLastResultWins)
{
    auto first = std::make_shared<ErrorString>("first");
    auto second = std::make_shared<ErrorString>("second");
    AsyncIoComplete io;
    io.setResult(first, 1);
    EXPECT_EQ(first.use_count(), 2);
    io.setResult(second, 2);
    EXPECT_EQ(first.use_count(), 1);
    std::uint64_t count = 77;
    {
        auto a = io.getResult(nullptr);   // no place: nothing written
        auto b = io.getResult(&count);
        EXPECT_EQ(a.get(), second.get());
        EXPECT_EQ(b.get(), second.get());
        // Four owners: the local variable, the io object and the two returned pointers. Back at 2
        // after the block, the reads have left no extra reference behind.
        EXPECT_EQ(second.use_count(), 4);
    }
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(second.use_count(), 2);
}

class MockAsyncIo : public AsyncIo {
public:
    MOCK_METHOD(bool, isComplete, (), (override));
    MOCK_METHOD(void, wait, (std::uint32_t), (override));
    MOCK_METHOD(std::shared_ptr<GenericError>, waitForResult, (std::uint64_t*), (override));
    MOCK_METHOD(std::shared_ptr<GenericError>, getResult, (std::uint64_t*), (override));
    MOCK_METHOD(void, abort, (), (override));
};

TEST(AsyncIoLoggingTest, PassesEveryOperationThrough)
{
    using ::testing::_;
    using ::testing::Return;
    auto wrapped = std::make_shared<MockAsyncIo>();
    auto error = std::make_shared<ErrorString>("failed");
    AsyncIoLogging wrapper("AspiAdapter");
    wrapper.attach(wrapped);
    EXPECT_STREQ(wrapper.getIssuerName(), "AspiAdapter");

    std::uint64_t count = 0;
    ::testing::InSequence order;
    EXPECT_CALL(*wrapped, isComplete()).WillOnce(Return(false));
    EXPECT_CALL(*wrapped, wait(250u));
    EXPECT_CALL(*wrapped, abort());
    EXPECT_CALL(*wrapped, isComplete()).WillOnce(Return(true));
    // Expects the caller's own pointer, so the 12 written here lands directly in count.
    EXPECT_CALL(*wrapped, getResult(&count)).WillOnce([&](std::uint64_t* c) {
        *c = 12;
        return error;
    });
    EXPECT_CALL(*wrapped, waitForResult(nullptr)).WillOnce(Return(nullptr));
    EXPECT_FALSE(wrapper.isComplete());
    wrapper.wait(250);
    wrapper.abort();
    EXPECT_TRUE(wrapper.isComplete());
    EXPECT_EQ(wrapper.getResult(&count), error);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(wrapper.waitForResult(nullptr), nullptr);
}

TEST(AsyncIoLoggingTest, HoldsOnlyTheCurrentHandle)
{
    auto first = std::make_shared<AsyncIoComplete>();
    auto second = std::make_shared<AsyncIoComplete>();
    {
        AsyncIoLogging wrapper("AspiAdapter");
        wrapper.attach(first);
        EXPECT_EQ(first.use_count(), 2);
        // Attaching a second handle drops the first at once; destroying the wrapper drops the
        // second.
        wrapper.attach(second);
        EXPECT_EQ(first.use_count(), 1);
        EXPECT_EQ(second.use_count(), 2);
    }
    EXPECT_EQ(second.use_count(), 1);
}

} // namespace
