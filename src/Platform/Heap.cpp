/*
 * Serves Windows-style heap calls from malloc and calloc, and answers memory queries from Linux's
 * /proc files. HeapAlloc records a block with its requested size in a table, and HeapFree and
 * HeapSize act only on blocks found there. The table, the allocation hook and the meminfo path sit
 * in one state object behind one mutex. That mutex is released while the hook, the allocator or
 * the file reads run, so slow or re-entrant work does not hold up other threads.
 */
#include "Platform/Heap.h"

#include "Platform/Error.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <map>
#include <mutex>
#include <sstream>

namespace {

struct HeapState {
    std::mutex mutex;
    std::string meminfoPath = "/proc/meminfo";
    Tovra::Platform::HeapAllocationHook hook;
    std::map<const void*, SIZE_T> sizes;
};

HeapState& heapState()
{
    // Never deleted, so heap calls made from static destructors at exit still find a live mutex
    // and table.
    static HeapState* instance = new HeapState;
    return *instance;
}

// Only the address matters, as the value of the one valid handle; the integer itself is not read.
int g_processHeap;

bool validHeap(HANDLE heap)
{
    return heap == static_cast<HANDLE>(&g_processHeap);
}

} // namespace

HANDLE GetProcessHeap()
{
    return static_cast<HANDLE>(&g_processHeap);
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    if (!validHeap(heap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HeapState& s = heapState();
    Tovra::Platform::HeapAllocationHook hook;
    {
        std::lock_guard lock(s.mutex);
        // Copied out so that the hook runs unlocked; a hook that called back into these functions
        // would otherwise deadlock on the mutex.
        hook = s.hook;
    }
    void* block = nullptr;
    // A request for zero bytes asks for one, because malloc(0) may return null and that would look
    // like exhaustion. A refusing hook leaves block null and takes the same error path.
    if (!hook || hook(bytes))
        block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard lock(s.mutex);
    // Keeps the size asked for, so HeapSize gives 0 for a zero-byte block although one byte was
    // allocated.
    s.sizes[block] = bytes;
    return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block)
{
    if (!validHeap(heap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (block == nullptr)
        return TRUE;
    HeapState& s = heapState();
    {
        std::lock_guard lock(s.mutex);
        auto it = s.sizes.find(block);
        if (it == s.sizes.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The entry goes before the memory does: once freed, the address may be handed to another
        // thread, whose new entry a later erase would remove.
        s.sizes.erase(it);
    }
    std::free(block);
    return TRUE;
}

SIZE_T HeapSize(HANDLE heap, DWORD, LPCVOID block)
{
    if (!validHeap(heap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<SIZE_T>(-1);
    }
    HeapState& s = heapState();
    std::lock_guard lock(s.mutex);
    auto it = s.sizes.find(block);
    if (it == s.sizes.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<SIZE_T>(-1);
    }
    return it->second;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status)
{
    if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    {
        HeapState& s = heapState();
        std::lock_guard lock(s.mutex);
        path = s.meminfoPath;
    }
    std::ifstream in(path);
    if (!in) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::map<std::string, ULONGLONG> kib;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        ULONGLONG value = 0;
        // "MemTotal: 2048 kB" is stored as MemTotal with 2048; the unit is left unread, and lines
        // of another shape are skipped.
        if (fields >> key >> value && !key.empty() && key.back() == ':') {
            key.pop_back();
            kib[key] = value;
        }
    }
    if (!kib.count("MemTotal")) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const ULONGLONG total = kib["MemTotal"] * 1024;
    // A missing field reads as 0 through operator[], so the fallback sum works with whichever of
    // its three fields are present.
    ULONGLONG available = kib.count("MemAvailable") ? kib["MemAvailable"] * 1024
                                                    : (kib["MemFree"] + kib["Buffers"] + kib["Cached"]) * 1024;
    // Without this cap the unsigned load calculation below could wrap around.
    if (available > total)
        available = total;
    const DWORD length = status->dwLength;
    std::memset(status, 0, sizeof *status);
    status->dwLength = length;
    status->ullTotalPhys = total;
    status->ullAvailPhys = available;
    // With 8000 total and 2000 available this is 100 - 25 = 75. The division truncates, so the
    // load rounds up.
    status->dwMemoryLoad = total ? static_cast<DWORD>(100 - available * 100 / total) : 0;
    status->ullTotalPageFile = total + kib["SwapTotal"] * 1024;
    status->ullAvailPageFile = available + kib["SwapFree"] * 1024;
    // The 128 TiB user address space of a 64-bit process.
    status->ullTotalVirtual = 0x00007FFFFFFE0000ull;
    // Stays 0 when the status file cannot be read, and the whole address space then counts as
    // available.
    ULONGLONG used = 0;
    std::ifstream self("/proc/self/status");
    while (std::getline(self, line))
        if (line.rfind("VmSize:", 0) == 0)
            used = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    status->ullAvailVirtual = used < status->ullTotalVirtual ? status->ullTotalVirtual - used : 0;
    return TRUE;
}

namespace Tovra::Platform {

void setMeminfoPath(const std::string& path)
{
    HeapState& s = heapState();
    std::lock_guard lock(s.mutex);
    s.meminfoPath = path.empty() ? "/proc/meminfo" : path;
}

void keepLargeBlocksOutOfTheHeap()
{
    // 2 MiB plus 64 KiB, 2162688 bytes. Setting the threshold explicitly also switches off glibc's
    // own adjustment of it.
    constexpr int kLargestHeapBlock = (2 << 20) + (64 << 10);
    ::mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
}

void setHeapAllocationHook(HeapAllocationHook hook)
{
    HeapState& s = heapState();
    std::lock_guard lock(s.mutex);
    s.hook = std::move(hook);
}

}
