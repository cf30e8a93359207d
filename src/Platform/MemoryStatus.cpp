#include "Platform/MemoryStatus.h"

#include "Platform/Heap.h"

#include <cstring>

void GlobalMemoryStatus(MEMORYSTATUS* status)
{
    if (status == nullptr)
        return;
    std::memset(status, 0, sizeof(*status));
    status->dwLength = sizeof(MEMORYSTATUS);
    MEMORYSTATUSEX ex{};
    ex.dwLength = sizeof(ex);
    if (!GlobalMemoryStatusEx(&ex))
        return;
    status->dwMemoryLoad = ex.dwMemoryLoad;
    status->dwTotalPhys = static_cast<SIZE_T>(ex.ullTotalPhys);
    status->dwAvailPhys = static_cast<SIZE_T>(ex.ullAvailPhys);
    status->dwTotalPageFile = static_cast<SIZE_T>(ex.ullTotalPageFile);
    status->dwAvailPageFile = static_cast<SIZE_T>(ex.ullAvailPageFile);
    status->dwTotalVirtual = static_cast<SIZE_T>(ex.ullTotalVirtual);
    status->dwAvailVirtual = static_cast<SIZE_T>(ex.ullAvailVirtual);
}
