/*
 * Tests the process heap calls and GlobalMemoryStatusEx. Low memory is simulated through an
 * allocation hook, and the memory figures come from a meminfo file written by the test. Both
 * settings are global, so each test puts its own back at the end.
 */
#include "Platform/Heap.h"
#include "Platform/Error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

TEST(HeapTest, AllocatesFreesAndRefusesThroughTheHook)
{
    HANDLE heap = GetProcessHeap();
    ASSERT_NE(heap, nullptr);
    auto* zeroed = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(zeroed[i], 0);
    EXPECT_EQ(HeapSize(heap, 0, zeroed), 100u);
    EXPECT_TRUE(HeapFree(heap, 0, zeroed));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));

    SetLastError(0);
    // The address of a local variable serves twice as something the heap does not know: first as a
    // heap handle, then as a block to free. The two give different errors.
    int other = 0;
    EXPECT_EQ(HeapAlloc(&other, 0, 10), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(HeapFree(heap, 0, &other));   // not from this heap
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The hook sees the requested size and refuses by returning false, so 999 bytes pass and 1000
    // fail.
    Tovra::Platform::setHeapAllocationHook([](SIZE_T bytes) { return bytes < 1000; });
    void* small = HeapAlloc(heap, 0, 999);
    EXPECT_NE(small, nullptr);
    SetLastError(0);
    EXPECT_EQ(HeapAlloc(heap, 0, 1000), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // An empty hook lifts the limit; left in place, it would refuse large allocations in later
    // tests.
    Tovra::Platform::setHeapAllocationHook({});
    HeapFree(heap, 0, small);
}

TEST(GlobalMemoryStatusExTest, ReadsTheMeminfoFile)
{
    const std::string path = ::testing::TempDir() + "/tovra-meminfo-heap";
    struct Case {
        const char* text;
        ULONGLONG total, available, pageFile;
        DWORD load;
    };
    // First case: the load is (4000 - 1000) / 4000 = 75 percent, and the page file total is memory
    // plus swap, 4000 + 2000 kB. Second case: available memory is free + buffers + cached = 100 +
    // 50 + 250 = 400 kB, so the load is 60, and without swap lines the page file total is just the
    // memory.
    const Case cases[] = {
        {"MemTotal: 4000 kB\nMemFree: 100 kB\nMemAvailable: 1000 kB\nSwapTotal: 2000 kB\nSwapFree: 500 kB\n",
         4000 * 1024, 1000 * 1024, 6000 * 1024, 75},
        // an old kernel without MemAvailable
        {"MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n", 1000 * 1024, 400 * 1024, 1000 * 1024,
         60},
    };
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // it is read.
        std::ofstream(path) << c.text;
        Tovra::Platform::setMeminfoPath(path);
        MEMORYSTATUSEX status{};
        // The caller has to fill in the structure size first; a wrong one, such as the 12 below,
        // is refused.
        status.dwLength = sizeof status;
        ASSERT_TRUE(GlobalMemoryStatusEx(&status));
        EXPECT_EQ(status.ullTotalPhys, c.total);
        EXPECT_EQ(status.ullAvailPhys, c.available);
        EXPECT_EQ(status.ullTotalPageFile, c.pageFile);
        EXPECT_EQ(status.dwMemoryLoad, c.load);
        EXPECT_GT(status.ullTotalVirtual, status.ullAvailVirtual);
    }
    MEMORYSTATUSEX status{};
    status.dwLength = 12;
    SetLastError(0);
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // An unreadable meminfo file makes the call fail instead of reporting zeros.
    Tovra::Platform::setMeminfoPath(path + ".missing");
    status.dwLength = sizeof status;
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    Tovra::Platform::setMeminfoPath("");
    EXPECT_TRUE(GlobalMemoryStatusEx(&status));   // the host's
    EXPECT_GT(status.ullTotalPhys, 0u);
    std::remove(path.c_str());
}

} // namespace
