#include "Platform/Version.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

#include <algorithm>
#include <cstring>

namespace {

template <class Basic, class Extended, class Char>
BOOL fill(Basic* info)
{
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(Basic) && size != sizeof(Extended)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    Tovra::Platform::WindowsProfile profile;
    try {
        profile = Tovra::Platform::Machine::current()->windows();
    } catch (const std::exception&) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // The extended record came with NT 4.0 Service Pack 6.
    const bool extendedKnown = profile.platformId == 2 &&
                               (profile.majorVersion > 4 || (profile.majorVersion == 4 && profile.servicePackMajor >= 6));
    if (size == sizeof(Extended) && !extendedKnown) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = profile.majorVersion;
    info->dwMinorVersion = profile.minorVersion;
    info->dwBuildNumber = profile.buildNumber;
    info->dwPlatformId = profile.platformId;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    const std::size_t n = std::min<std::size_t>(profile.servicePack.size(), 127);
    for (std::size_t i = 0; i < n; ++i)
        info->szCSDVersion[i] = static_cast<Char>(static_cast<unsigned char>(profile.servicePack[i]));
    if (size == sizeof(Extended)) {
        auto* ex = reinterpret_cast<Extended*>(info);
        ex->wServicePackMajor = profile.servicePackMajor;
        ex->wServicePackMinor = profile.servicePackMinor;
        ex->wSuiteMask = profile.suiteMask;
        ex->wProductType = profile.productType;
        ex->wReserved = 0;
    }
    return TRUE;
}

} // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    return fill<OSVERSIONINFOA, OSVERSIONINFOEXA, char>(info);
}

BOOL GetVersionExW(OSVERSIONINFOW* info)
{
    return fill<OSVERSIONINFOW, OSVERSIONINFOEXW, char16_t>(info);
}
