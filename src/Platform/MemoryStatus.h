// The older memory status call, GlobalMemoryStatus, over GlobalMemoryStatusEx.
#pragma once

#include "Platform/Types.h"

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};

// Fills the record (dwLength is set); all zero when the status cannot be read.
void GlobalMemoryStatus(MEMORYSTATUS* status);
