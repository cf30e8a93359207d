#include "Utilities/SystemInfo/OsVersionString.h"

#include "Core/Trace.h"
#include "Platform/Error.h"
#include "Platform/Registry.h"
#include "Platform/RegistryValues.h"
#include "Platform/Version.h"

#include <cstring>
#include <strings.h>

namespace Tovra::Utilities {

namespace {

constexpr WORD kSuitePersonal = 0x0200;
constexpr WORD kSuiteDataCenter = 0x0080;
constexpr WORD kSuiteEnterprise = 0x0002;
constexpr WORD kSuiteBlade = 0x0400;

// The edition of an NT system with only the plain record, from the registry;
// false when it cannot be read.
bool registryEdition(std::string& text)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    char productType[80] = {};
    DWORD size = sizeof productType;
    const LSTATUS status =
        RegQueryValueExA(key, "ProductType", nullptr, nullptr, reinterpret_cast<BYTE*>(productType), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || size > sizeof productType)
        return false;
    const std::string value(productType, strnlen(productType, sizeof productType));
    if (::strcasecmp(value.c_str(), "WINNT") == 0)
        text += "Professional ";
    else if (::strcasecmp(value.c_str(), "LANMANNT") == 0)
        text += "Server ";
    else if (::strcasecmp(value.c_str(), "SERVERNT") == 0)
        text += "Advanced Server ";
    return true;
}

std::string windows9xName(const OSVERSIONINFOEXA& info)
{
    const char second = info.szCSDVersion[0] != '\0' ? info.szCSDVersion[1] : '\0';
    if (info.dwMajorVersion != 4)
        return {};
    switch (info.dwMinorVersion) {
    case 0: return std::string("Microsoft Windows 95 ") + (second == 'B' || second == 'C' ? "OSR2 " : "");
    case 10: return std::string("Microsoft Windows 98 ") + (second == 'A' ? "SE " : "");
    case 90: return "Microsoft Windows Millennium Edition ";
    default: return {};
    }
}

} // namespace

std::string getOsVersionString()
{
    Core::TraceScope scope("getOsVersionString");
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    bool extended = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)) != FALSE;
    if (!extended) {
        info = OSVERSIONINFOEXA{};
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)))
            return "Unknown OS";
    }
    info.szCSDVersion[sizeof info.szCSDVersion - 1] = '\0';

    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        return windows9xName(info);
    if (info.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return {};

    const DWORD major = info.dwMajorVersion;
    const DWORD minor = info.dwMinorVersion;
    std::string text;
    if (major <= 4)
        text += "Microsoft Windows NT ";
    else if (major == 5 && minor == 0)
        text += "Microsoft Windows 2000 ";

    if (extended) {
        const WORD suite = info.wSuiteMask;
        if (info.wProductType == VER_NT_WORKSTATION) {
            if (major == 5 && minor == 1)
                text += "Microsoft Windows XP ";
            text += (suite & kSuitePersonal) ? "Home Edition " : "Professional ";
        } else if (info.wProductType == VER_NT_SERVER) {
            if (major == 5 && minor == 2)
                text += "Microsoft Windows .NET ";
            if (suite & kSuiteDataCenter)
                text += "DataCenter Server ";
            else if (suite & kSuiteEnterprise)
                text += major == 4 ? "Advanced Server " : "Enterprise Server ";
            else if (suite == kSuiteBlade)
                text += "Web Server ";
            else
                text += "Server ";
        }
    } else if (!registryEdition(text)) {
        return "Unknown OS";
    }

    const std::string build = std::to_string(info.dwBuildNumber & 0xFFFF);
    if (major > 4)
        text += std::string(info.szCSDVersion) + " (Build " + build + ")";
    else
        text += "version " + std::to_string(major) + "." + std::to_string(minor) + " " + info.szCSDVersion +
                " (Build " + build + ")";
    return text;
}

} // namespace Tovra::Utilities
