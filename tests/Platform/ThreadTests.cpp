/*
 * Checks thread ids and critical sections with real threads. The id test keeps all its threads
 * alive together and compares what each one read. The critical section tests share a fixture that
 * creates and deletes the section around each test, and they probe it for recursion, for ownership
 * by thread and for mutual exclusion under load.
 */
#include "Platform/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ThreadId, IsStableWithinAThreadAndDistinctAcrossThreads)
{
    const DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), mine);
    EXPECT_NE(mine, 0u);

    constexpr int kThreads = 8;
    std::vector<DWORD> first(kThreads);
    std::vector<DWORD> second(kThreads);
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Each thread writes its own element, so the vectors need no lock, and the joins make
            // the values visible to the main thread.
            first[static_cast<std::size_t>(i)] = GetCurrentThreadId();
            // All alive at once, so no id can be reused.
            ++started;
            while (started.load() < kThreads)
                std::this_thread::yield();
            second[static_cast<std::size_t>(i)] = GetCurrentThreadId();
        });
    }
    for (std::thread& t : threads)
        t.join();

    std::set<DWORD> ids(first.begin(), first.end());
    ids.insert(mine);
    // Eight workers and the main thread must give nine different ids; a duplicate would shrink the
    // set.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads + 1));
    EXPECT_EQ(first, second);
}

class CriticalSectionTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeCriticalSection(&section); }
    void TearDown() override { DeleteCriticalSection(&section); }
    CRITICAL_SECTION section;
};

TEST_F(CriticalSectionTest, IsRecursiveAndBlocksOtherThreadsUntilFullyLeft)
{
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_EQ(TryEnterCriticalSection(&section), TRUE);

    // The probe needs a thread of its own, because the owner's attempt would succeed by recursion.
    // It leaves again after entering, so probing does not change the state.
    auto otherCanEnter = [this] {
        BOOL entered = FALSE;
        std::thread other([&] {
            entered = TryEnterCriticalSection(&section);
            if (entered)
                LeaveCriticalSection(&section);
        });
        other.join();
        return entered;
    };

    EXPECT_EQ(otherCanEnter(), FALSE);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    // Three entries, two by Enter and one by TryEnter, less two leaves make one still held.
    EXPECT_EQ(otherCanEnter(), FALSE) << "still held once";
    LeaveCriticalSection(&section);
    EXPECT_EQ(otherCanEnter(), TRUE);
}

TEST_F(CriticalSectionTest, ExcludesOtherThreadsUnderContention)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    long counter = 0;
    int inside = 0;
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                EnterCriticalSection(&section);
                if (++inside != 1)
                    overlapped = true;
                // The increment is split into a read and a write of a plain long, so two threads
                // inside at once could lose an update and end below 4 * 20000 = 80000.
                long value = counter;
                counter = value + 1;
                --inside;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

}
