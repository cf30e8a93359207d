#include "Win32TestSupport.h"

#include "Core/Exception.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Utilities/AsyncIo/IdleTimeManager.h"
#include "Win32/AsyncIoWin32Overlapped.h"
#include "Win32/SimplePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using Tovra::Win32::AsyncIoWin32Overlapped;
using Tovra::Win32::ErrorWin32;
using Tovra::Win32::SimplePool;

namespace {

struct Item {
    int value = 0;
};

TEST(SimplePoolTest, ReusesTheFirstFreeEntryAndOnlyGrows)
{
    SimplePool<Item> pool;
    auto a = pool.acquire();
    auto b = pool.acquire();
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.size(), 2u);
    a.reset();
    b.reset();
    auto again = pool.acquire();
    EXPECT_EQ(again, pool.entry(0));
    auto second = pool.acquire();
    EXPECT_EQ(second, pool.entry(1));
    auto third = pool.acquire();   // all held: a new one at the end
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_EQ(third, pool.entry(2));
    again.reset();
    second.reset();
    third.reset();
    pool.acquire();
    EXPECT_EQ(pool.size(), 3u);
}

// The main thread and a reading thread of its own take requests at once:
// no entry is ever handed to two holders.
TEST(SimplePoolTest, ThreadsTakingEntriesAtOnceNeverShareOne)
{
    struct Held {
        std::atomic<int> holders{0};
    };
    SimplePool<Held> pool;
    std::atomic<bool> shared{false};
    auto take = [&] {
        for (int i = 0; i < 20000; ++i) {
            std::shared_ptr<Held> entry = pool.acquire();
            if (entry->holders.fetch_add(1) != 0)
                shared = true;
            entry->holders.fetch_sub(1);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(take);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(shared.load());
    EXPECT_LE(pool.size(), 4u);
}

DWORD codeOf(const std::shared_ptr<Tovra::Core::GenericError>& error)
{
    auto* win32 = dynamic_cast<const ErrorWin32*>(error.get());
    return win32 ? win32->getErrorCode() : 0;
}

class OverlappedTest : public Win32Test::MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        writeFile("data.bin", "0123456789");
        file_ = CreateFileA("T:\\data.bin", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        Tovra::Platform::holdOverlappedIo(false);
        Tovra::Platform::completeHeldIo();
        CloseHandle(file_);
        MachineFixture::TearDown();
    }

    // A read held pending by the stand-in.
    std::shared_ptr<AsyncIoWin32Overlapped> heldRead(std::uint64_t position, void* buffer, DWORD count)
    {
        auto io = std::make_shared<AsyncIoWin32Overlapped>();
        io->prepare(file_, position);
        Tovra::Platform::holdOverlappedIo(true);
        DWORD n = 0;
        EXPECT_FALSE(ReadFile(file_, buffer, count, &n, io->getOverlapped()));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        Tovra::Platform::holdOverlappedIo(false);
        return io;
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
};

TEST_F(OverlappedTest, FailedRequestIsCompleteWithItsError)
{
    AsyncIoWin32Overlapped io;
    io.prepare(file_, 10);
    char buffer[4];
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(file_, buffer, 4, &n, io.getOverlapped()));
    EXPECT_TRUE(io.isComplete());
    std::uint64_t count = 99;
    EXPECT_EQ(codeOf(io.getResult(&count)), ERROR_HANDLE_EOF);
    EXPECT_EQ(count, 0u);

    // The same object serves the next request.
    io.prepare(file_, 2);
    ASSERT_TRUE(ReadFile(file_, buffer, 4, &n, io.getOverlapped()));
    EXPECT_EQ(io.waitForResult(&count), nullptr);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "2345");
}

TEST_F(OverlappedTest, BoundedWaitOnAPendingRequestReturns)
{
    char buffer[4];
    auto io = heldRead(0, buffer, 4);
    io->wait(0);
    EXPECT_FALSE(io->isComplete());
    io->wait(20);
    EXPECT_FALSE(io->isComplete());
    Tovra::Platform::completeHeldIo();
    io->wait(0xFFFFFFFFu);
    EXPECT_TRUE(io->isComplete());
    std::uint64_t count = 0;
    EXPECT_EQ(io->getResult(&count), nullptr);
    EXPECT_EQ(count, 4u);
}

TEST_F(OverlappedTest, WaitForResultBlocksUntilTheRequestFinishes)
{
    char buffer[4];
    auto io = heldRead(6, buffer, 4);
    std::thread device([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Tovra::Platform::completeHeldIo();
    });
    std::uint64_t count = 0;
    EXPECT_EQ(io->waitForResult(&count), nullptr);
    device.join();
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
}

class BusyConsumer : public Tovra::Utilities::IdleTimeManager::Consumer {
public:
    using Consumer::Consumer;
    // Has work until the request it waits beside has been run.
    bool doIdleWork() override
    {
        ++turns;
        if (turns == 3)
            Tovra::Platform::completeHeldIo();
        return turns < 3;
    }
    int turns = 0;
};

TEST_F(OverlappedTest, WaitingGivesTurnsToIdleConsumers)
{
    manager().addObject(new Tovra::Utilities::IdleTimeManager(manager()), false);
    BusyConsumer consumer(manager());
    char buffer[4];
    auto io = heldRead(0, buffer, 4);
    std::uint64_t count = 0;
    EXPECT_EQ(io->waitForResult(&count), nullptr);
    EXPECT_EQ(consumer.turns, 3);
    EXPECT_EQ(count, 4u);

    consumer.turns = 0;
    auto second = heldRead(0, buffer, 4);
    second->wait(0xFFFFFFFFu);
    EXPECT_EQ(consumer.turns, 3);
    EXPECT_TRUE(second->isComplete());
}

// An aborted request is waited for: once abort returns the request has
// finished, and its block and buffer are no longer the system's.
TEST_F(OverlappedTest, AbortReturnsOnlyOnceTheRequestHasFinished)
{
    char buffer[4] = {};
    auto io = heldRead(0, buffer, 4);
    std::atomic<bool> aborting{false};
    std::thread device([&] {
        while (!aborting)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Tovra::Platform::completeHeldIo();
    });
    aborting = true;
    io->abort();
    EXPECT_TRUE(io->isComplete());
    EXPECT_EQ(Tovra::Platform::heldIoCount(), 0u);
    device.join();
    std::uint64_t count = 0;
    const DWORD code = codeOf(io->getResult(&count));
    // Cancelled, or finished with its data first.
    EXPECT_TRUE(code == ERROR_OPERATION_ABORTED || (code == 0 && count == 4u)) << code;
}

// The abort reaches CancelIo through kernel32.dll: the request is asked to
// stop before it runs, and finishes cancelled without touching the buffer.
TEST_F(OverlappedTest, AbortCancelsTheRequestThroughTheLookedUpCancelIo)
{
    char buffer[4] = {'-', '-', '-', '-'};
    auto io = heldRead(0, buffer, 4);
    std::thread device([] {
        for (int i = 0; i < 5000 && Tovra::Platform::cancelledHeldIoCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Tovra::Platform::completeHeldIo();
    });
    io->abort();
    device.join();
    EXPECT_TRUE(io->isComplete());
    std::uint64_t count = 99;
    EXPECT_EQ(codeOf(io->getResult(&count)), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(std::string(buffer, 4), "----");
}

TEST_F(OverlappedTest, PoolKeepsAnEntryWhoseRequestIsStillInFlight)
{
    SimplePool<AsyncIoWin32Overlapped> pool;
    char buffer[4];
    std::shared_ptr<AsyncIoWin32Overlapped> io = pool.acquire();
    AsyncIoWin32Overlapped* held = io.get();
    io->prepare(file_, 0);
    Tovra::Platform::holdOverlappedIo(true);
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(file_, buffer, 4, &n, io->getOverlapped()));
    Tovra::Platform::holdOverlappedIo(false);
    io.reset();   // let go too early

    auto next = pool.acquire();
    EXPECT_NE(next.get(), held);
    EXPECT_EQ(pool.size(), 2u);
    next.reset();
    Tovra::Platform::completeHeldIo();
    EXPECT_EQ(pool.acquire().get(), held);   // finished: free again
}

TEST(OverlappedPoolsTest, ProcessWidePoolsAreMadeOnce)
{
    auto& overlapped = Tovra::Win32::overlappedPool();
    EXPECT_EQ(&overlapped, &Tovra::Win32::overlappedPool());
    auto& complete = Tovra::Win32::completionPool();
    EXPECT_EQ(&complete, &Tovra::Win32::completionPool());
}

} // namespace
