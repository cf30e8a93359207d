#include "Win32/MemoryLock/MemoryLock.h"

#include "Platform/Handle.h"
#include "Platform/MemoryLock.h"

#include <cstdint>

namespace Tovra::Win32 {

bool lockMemory(void* start, std::size_t size)
{
    SIZE_T minimum = 0;
    SIZE_T maximum = 0;
    if (GetProcessWorkingSetSize(GetCurrentProcess(), &minimum, &maximum)) {
        // VirtualLock holds no more than the working set; the limits are
        // never shrunk again.
        const SIZE_T top = static_cast<SIZE_T>(-1);
        SetProcessWorkingSetSize(GetCurrentProcess(), minimum > top - size ? top : minimum + size,
                                 maximum > top - size ? top : maximum + size);
    }
    return VirtualLock(start, size) != FALSE;
}

bool unlockMemory(void* start, std::size_t size)
{
    return VirtualUnlock(start, size) != FALSE;
}

bool lockImagePages()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    auto address = reinterpret_cast<std::uintptr_t>(info.lpMinimumApplicationAddress);
    const auto end = reinterpret_cast<std::uintptr_t>(info.lpMaximumApplicationAddress);
    while (address < end) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<LPCVOID>(address), &region, sizeof region) == 0) {
            return false;
        }
        if (region.Type == MEM_IMAGE) {
            lockMemory(region.BaseAddress, region.RegionSize);
        }
        const auto next = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (next <= address) {
            return false;
        }
        address = next;
    }
    return true;
}

} // namespace Tovra::Win32
