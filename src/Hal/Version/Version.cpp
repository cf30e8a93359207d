#include "Hal/Version/Version.h"

#include "Core/Trace.h"
#include "Platform/Error.h"
#include "Platform/Library.h"
#include "Platform/MemoryStatus.h"
#include "Platform/Registry.h"
#include "Platform/Version.h"

namespace Tovra::Hal {

namespace {

// Zero-filled before the call; the call's result is ignored, so a failure
// leaves zeros and every test answers false.
OSVERSIONINFOA basicRecord()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    GetVersionExA(&info);
    return info;
}

OSVERSIONINFOEXA extendedRecord(BOOL* succeeded = nullptr)
{
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    const BOOL ok = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
    if (succeeded != nullptr)
        *succeeded = ok;
    return info;
}

template <class Record>
bool isNt(const Record& r)
{
    return r.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

template <class Record>
bool atLeast52(const Record& r)
{
    return r.dwMajorVersion > 5 || (r.dwMajorVersion == 5 && r.dwMinorVersion >= 2);
}

// 6.1 (Windows 7) and every later version: 6.2, 6.3, 10.0 and above.
template <class Record>
bool atLeast61(const Record& r)
{
    return r.dwMajorVersion > 6 || (r.dwMajorVersion == 6 && r.dwMinorVersion >= 1);
}

} // namespace

bool isWindowsNTLike()
{
    Core::TraceScope scope("isWindowsNTLike");
    return isNt(basicRecord());
}

bool isAtLeastWindowsNT4()
{
    Core::TraceScope scope("isAtLeastWindowsNT4");
    const auto r = basicRecord();
    return isNt(r) && r.dwMajorVersion >= 4;
}

bool isAtLeastWindows2000()
{
    Core::TraceScope scope("isAtLeastWindows2000");
    const auto r = basicRecord();
    return isNt(r) && r.dwMajorVersion >= 5;
}

bool isAtLeastWindowsXP()
{
    Core::TraceScope scope("isAtLeastWindowsXP");
    const auto r = basicRecord();
    return isNt(r) && (r.dwMajorVersion > 5 || (r.dwMajorVersion == 5 && r.dwMinorVersion >= 1));
}

bool isAtLeastWindowsXPSP2()
{
    Core::TraceScope scope("isAtLeastWindowsXPSP2");
    const auto r = extendedRecord();
    return isNt(r) &&
           (r.dwMajorVersion > 5 || (r.dwMajorVersion == 5 && r.dwMinorVersion >= 1 && r.wServicePackMajor >= 2));
}

bool isWindowsServer()
{
    Core::TraceScope scope("isWindowsServer");
    return extendedRecord().wProductType == VER_NT_SERVER;
}

bool isAtLeastWindows2003()
{
    Core::TraceScope scope("isAtLeastWindows2003");
    if (!isWindowsServer())
        return false;
    const auto r = basicRecord();
    return isNt(r) && atLeast52(r);
}

bool isAtLeastWindows2003SP1()
{
    Core::TraceScope scope("isAtLeastWindows2003SP1");
    if (!isWindowsServer())
        return false;
    const auto r = extendedRecord();
    // Versions after 5.2 include the service pack.
    return isNt(r) && (r.dwMajorVersion > 5 || (atLeast52(r) && r.wServicePackMajor >= 1));
}

bool isAtLeastWindowsVista()
{
    Core::TraceScope scope("isAtLeastWindowsVista");
    const auto r = extendedRecord();
    return isNt(r) && r.dwMajorVersion >= 6;
}

bool isAtLeastWindowsVistaSP1()
{
    Core::TraceScope scope("isAtLeastWindowsVistaSP1");
    const auto r = extendedRecord();
    // 6.1 and later include it.
    return atLeast61(r) || (r.dwMajorVersion == 6 && r.wServicePackMajor >= 1);
}

bool isAtLeastWindowsLonghorn()
{
    Core::TraceScope scope("isAtLeastWindowsLonghorn");
    const auto r = extendedRecord();
    constexpr WORD kServerSuites = VER_SUITE_ENTERPRISE | VER_SUITE_TERMINAL | VER_SUITE_DATACENTER |
                                   VER_SUITE_BLADE | VER_SUITE_STORAGE_SERVER | VER_SUITE_COMPUTE_SERVER;
    return r.dwMajorVersion >= 6 && (r.wSuiteMask & kServerSuites) != 0;
}

bool isAtLeastWindows7()
{
    Core::TraceScope scope("isAtLeastWindows7");
    const auto r = extendedRecord();
    return atLeast61(r) && r.dwBuildNumber >= 7000;
}

bool isAtLeastWindows7Server()
{
    Core::TraceScope scope("isAtLeastWindows7Server");
    if (!isWindowsServer())
        return false;
    const auto r = extendedRecord();
    return atLeast61(r) && r.dwBuildNumber >= 7000;
}

bool isWindowsPE()
{
    if (!isAtLeastWindowsXP())
        return false;
    BOOL ok = FALSE;
    const auto r = extendedRecord(&ok);
    if (!ok)
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\MiniNT", 0, KEY_READ, &key) ==
        static_cast<LSTATUS>(ERROR_SUCCESS)) {
        RegCloseKey(key);
        return true;
    }
    return r.wSuiteMask == 0;
}

bool isWindows64Bit()
{
    return true;
}

GlobalMemoryStatusExFunction getExtendedMemoryFunction()
{
    Core::TraceScope scope("getExtendedMemoryFunction");
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    if (kernel == nullptr)
        return nullptr;
    return reinterpret_cast<GlobalMemoryStatusExFunction>(GetProcAddress(kernel, "GlobalMemoryStatusEx"));
}

namespace {

template <class Extended, class Basic>
std::uint64_t memoryQuery(Extended extendedField, Basic basicField)
{
    if (GlobalMemoryStatusExFunction function = getExtendedMemoryFunction()) {
        MEMORYSTATUSEX status{};
        status.dwLength = 64;
        if (function(&status))
            return status.*extendedField;
    }
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    return status.*basicField;
}

} // namespace

std::uint64_t getFreePhysicalMemoryInBytes()
{
    Core::TraceScope scope("getFreePhysicalMemoryInBytes");
    return memoryQuery(&MEMORYSTATUSEX::ullAvailPhys, &MEMORYSTATUS::dwAvailPhys);
}

std::uint64_t getTotalPhysicalMemoryInBytes()
{
    Core::TraceScope scope("getTotalPhysicalMemoryInBytes");
    return memoryQuery(&MEMORYSTATUSEX::ullTotalPhys, &MEMORYSTATUS::dwTotalPhys);
}

} // namespace Tovra::Hal
