#include "Platform/MemoryLock.h"

#include "Platform/Handle.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Top of the user address space on x86-64 (47 bits, less the guard page).
constexpr std::uintptr_t kMinimumAddress = 0x10000;
constexpr std::uintptr_t kMaximumAddress = 0x00007FFFFFFEFFFFull;

std::uintptr_t pageSize()
{
    static const std::uintptr_t size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

SIZE_T limitValue(rlim_t value)
{
    return value == RLIM_INFINITY ? static_cast<SIZE_T>(-1) : static_cast<SIZE_T>(value);
}

struct Mapping {
    std::uintptr_t start;
    std::uintptr_t end;
    bool read;
    bool write;
    bool execute;
    std::string path;   // empty for anonymous memory, "[heap]" and the like
};

std::vector<Mapping> readMappings()
{
    std::vector<Mapping> mappings;
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return mappings;
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char perms[8] = {};
        int pathOffset = 0;
        if (std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %n", &start, &end, perms, &pathOffset) < 3)
            continue;
        std::string path = pathOffset > 0 ? std::string(line + pathOffset) : std::string();
        while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
            path.pop_back();
        if (!path.empty() && path[0] != '/')
            path.clear();
        mappings.push_back(Mapping{static_cast<std::uintptr_t>(start), static_cast<std::uintptr_t>(end),
                                   perms[0] == 'r', perms[1] == 'w', perms[2] == 'x', path});
    }
    std::fclose(maps);
    return mappings;
}

DWORD protectionOf(const Mapping& m)
{
    if (m.execute)
        return m.write ? PAGE_EXECUTE_READWRITE : (m.read ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
    if (m.write)
        return PAGE_READWRITE;
    return m.read ? PAGE_READONLY : PAGE_NOACCESS;
}

bool isCurrentProcess(HANDLE process)
{
    return process == GetCurrentProcess();
}

} // namespace

void GetSystemInfo(SYSTEM_INFO* info)
{
    std::memset(info, 0, sizeof *info);
    info->wProcessorArchitecture = 9; // AMD64
    info->dwPageSize = static_cast<DWORD>(pageSize());
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(kMinimumAddress);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(kMaximumAddress);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    info->dwActiveProcessorMask =
        info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << info->dwNumberOfProcessors) - 1);
    info->dwProcessorType = 8664;
    info->dwAllocationGranularity = 0x10000;
    info->wProcessorLevel = 6;
}

BOOL GetProcessWorkingSetSize(HANDLE process, SIZE_T* minimum, SIZE_T* maximum)
{
    if (!isCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0) {
        Tovra::Platform::setLastErrorFromErrno(errno);
        return FALSE;
    }
    *minimum = limitValue(limit.rlim_cur);
    *maximum = limitValue(limit.rlim_max);
    return TRUE;
}

BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum)
{
    if (!isCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (minimum > maximum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0) {
        Tovra::Platform::setLastErrorFromErrno(errno);
        return FALSE;
    }
    if (limit.rlim_max != RLIM_INFINITY && minimum > limit.rlim_max) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    limit.rlim_cur = minimum == static_cast<SIZE_T>(-1) ? RLIM_INFINITY : static_cast<rlim_t>(minimum);
    if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0) {
        SetLastError(errno == EPERM ? ERROR_PRIVILEGE_NOT_HELD : Tovra::Platform::errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

static BOOL lockOrUnlock(LPVOID address, SIZE_T size, bool lock)
{
    if (size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uintptr_t page = pageSize();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(address) + size;
    const int result = lock ? mlock(reinterpret_cast<void*>(start), end - start)
                            : munlock(reinterpret_cast<void*>(start), end - start);
    if (result != 0) {
        const int err = errno;
        if (err == ENOMEM || err == EAGAIN) {
            // Unmapped pages, or more than the limit allows.
            bool mapped = false;
            for (const Mapping& m : readMappings()) {
                if (m.start <= start && start < m.end) {
                    mapped = true;
                    break;
                }
            }
            SetLastError(mapped ? ERROR_WORKING_SET_QUOTA : ERROR_NOACCESS);
        } else if (err == EPERM) {
            SetLastError(ERROR_WORKING_SET_QUOTA);
        } else {
            Tovra::Platform::setLastErrorFromErrno(err);
        }
        return FALSE;
    }
    return TRUE;
}

BOOL VirtualLock(LPVOID address, SIZE_T size)
{
    return lockOrUnlock(address, size, true);
}

BOOL VirtualUnlock(LPVOID address, SIZE_T size)
{
    return lockOrUnlock(address, size, false);
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length)
{
    const std::uintptr_t page = pageSize();
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    if (info == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION) || at > kMaximumAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::vector<Mapping> mappings = readMappings();
    // Files of which some part is mapped executable are images.
    std::set<std::string> images;
    for (const Mapping& m : mappings) {
        if (m.execute && !m.path.empty())
            images.insert(m.path);
    }
    std::memset(info, 0, sizeof *info);
    for (const Mapping& m : mappings) {
        if (at < m.start) {
            break;
        }
        if (at < m.end) {
            info->BaseAddress = reinterpret_cast<LPVOID>(m.start);
            info->AllocationBase = reinterpret_cast<LPVOID>(m.start);
            info->AllocationProtect = protectionOf(m);
            info->RegionSize = m.end - m.start;
            info->State = MEM_COMMIT;
            info->Protect = protectionOf(m);
            info->Type = m.path.empty() ? MEM_PRIVATE : (images.count(m.path) ? MEM_IMAGE : MEM_MAPPED);
            return sizeof *info;
        }
    }
    std::uintptr_t gapEnd = kMaximumAddress + 1;
    for (const Mapping& m : mappings) {
        if (m.start > at) {
            gapEnd = m.start < gapEnd ? m.start : gapEnd;
            break;
        }
    }
    info->BaseAddress = reinterpret_cast<LPVOID>(at);
    info->RegionSize = gapEnd - at;
    info->State = MEM_FREE;
    info->Protect = PAGE_NOACCESS;
    return sizeof *info;
}
