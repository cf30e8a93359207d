#include "Win32/MemoryLock/MemoryLock.h"

#include "Platform/Handle.h"
#include "Platform/MemoryLock.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace Tovra::Win32;

namespace {

// VmLck of /proc/self/status, in KiB.
long lockedKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmLck:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

void localFunction() {}

// AddressSanitizer turns mlock and munlock into calls that do nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLockingWorks = false;
#else
constexpr bool kLockingWorks = true;
#endif

#define SKIP_WITHOUT_LOCKING()                                              \
    if (!kLockingWorks)                                                     \
    GTEST_SKIP() << "page locking is not served under AddressSanitizer"

TEST(MemoryLockTest, LocksAndUnlocksARange)
{
    SKIP_WITHOUT_LOCKING();
    const long page = sysconf(_SC_PAGESIZE);
    void* block = mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    const long before = lockedKib();
    ASSERT_TRUE(lockMemory(block, 4 * page));
    EXPECT_GE(lockedKib(), before + 4 * page / 1024);
    EXPECT_TRUE(unlockMemory(block, 4 * page));
    EXPECT_EQ(lockedKib(), before);
    munmap(block, 4 * page);
}

TEST(MemoryLockTest, UnmappedOrEmptyRangesAreRefused)
{
    SKIP_WITHOUT_LOCKING();
    const long page = sysconf(_SC_PAGESIZE);
    void* block = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    munmap(block, page);
    EXPECT_FALSE(lockMemory(block, page));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    long onStack = 0;
    EXPECT_FALSE(VirtualLock(&onStack, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(MemoryLockTest, VirtualQueryTellsImagesFromOtherMemory)
{
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(&localFunction), &info, sizeof info), sizeof info);
    EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_IMAGE));
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    const auto code = reinterpret_cast<std::uintptr_t>(&localFunction);
    const auto base = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
    EXPECT_LE(base, code);
    EXPECT_LT(code, base + info.RegionSize);

    int* heap = new int(1);
    ASSERT_EQ(VirtualQuery(heap, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_PRIVATE));
    delete heap;

    ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(std::uintptr_t{0x10000}), &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    EXPECT_EQ(VirtualQuery(static_cast<char*>(system.lpMaximumApplicationAddress) + 1, &info, sizeof info), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(MemoryLockTest, WorkingSetLimitsFollowTheLockLimit)
{
    SIZE_T minimum = 0;
    SIZE_T maximum = 0;
    ASSERT_TRUE(GetProcessWorkingSetSize(GetCurrentProcess(), &minimum, &maximum));
    EXPECT_LE(minimum, maximum);
    EXPECT_FALSE(SetProcessWorkingSetSize(GetCurrentProcess(), 2, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(GetProcessWorkingSetSize(reinterpret_cast<HANDLE>(0x1234), &minimum, &maximum));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Runs in a child process: the locks and limits it changes stay there.
TEST(MemoryLockDeathTest, LockImagePagesLocksTheLoadedImages)
{
    SKIP_WITHOUT_LOCKING();
    EXPECT_EXIT(
        {
            const long before = lockedKib();
            const bool walked = lockImagePages();
            std::_Exit(walked && lockedKib() > before ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MemoryLockDeathTest, LockImagePagesWalksOnWhenTheWorkingSetCannotGrow)
{
    EXPECT_EXIT(
        {
            // A hard limit of one page: growing the working set is refused
            // and most locks fail, yet the walk completes.
            const rlim_t page = static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
            rlimit limit;
            limit.rlim_cur = page;
            limit.rlim_max = page;
            if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0)
                std::_Exit(2);
            std::_Exit(lockImagePages() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
