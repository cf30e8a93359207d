#include "Platform/VirtualMemory.h"

#include "Platform/Error.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Blocks {
    std::mutex mutex;
    std::map<std::uintptr_t, std::size_t> sizes;   // base -> mapped bytes
};

Blocks& blocks()
{
    static auto* b = new Blocks;
    return *b;
}

std::size_t pageSize()
{
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect)
{
    if (address != nullptr) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    int protection = 0;
    switch (protect) {
    case PAGE_NOACCESS: protection = PROT_NONE; break;
    case PAGE_READONLY: protection = PROT_READ; break;
    case PAGE_READWRITE: protection = PROT_READ | PROT_WRITE; break;
    case PAGE_EXECUTE_READWRITE: protection = PROT_READ | PROT_WRITE | PROT_EXEC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    if (size == 0 || (allocationType & (MEM_COMMIT | MEM_RESERVE)) == 0 ||
        (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::size_t page = pageSize();
    if (size > SIZE_MAX - page) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const std::size_t rounded = (size + page - 1) / page * page;
    void* base = ::mmap(nullptr, rounded, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Blocks& b = blocks();
    std::lock_guard lock(b.mutex);
    b.sizes[reinterpret_cast<std::uintptr_t>(base)] = rounded;
    return base;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType)
{
    Blocks& b = blocks();
    std::lock_guard lock(b.mutex);
    if (freeType == MEM_RELEASE) {
        if (size != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        auto it = b.sizes.find(reinterpret_cast<std::uintptr_t>(address));
        if (it == b.sizes.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        ::munmap(address, it->second);
        b.sizes.erase(it);
        return TRUE;
    }
    if (freeType == MEM_DECOMMIT) {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        auto it = b.sizes.upper_bound(at);
        if (it == b.sizes.begin()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        --it;
        const std::size_t page = pageSize();
        const std::uintptr_t start = at / page * page;
        const std::uintptr_t end = size == 0 ? it->first + it->second : at + size;
        if (start < it->first || end > it->first + it->second) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        ::madvise(reinterpret_cast<void*>(start), (end - start + page - 1) / page * page, MADV_DONTNEED);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
