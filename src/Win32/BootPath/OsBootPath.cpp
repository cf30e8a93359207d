#include "Win32/BootPath/OsBootPath.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Hal/Version/Version.h"
#include "Platform/ChildProcess.h"
#include "Platform/RegistryValues.h"
#include "Win32/Nt/NtNamespace.h"

#include <vector>

namespace Tovra::Utilities {

namespace {

// 260 characters, as the environment is read here.
std::u16string environmentText(const char16_t* name)
{
    WCHAR buffer[260];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 260);
    return length == 0 || length >= 260 ? std::u16string() : std::u16string(buffer, length);
}

std::u16string withBackslash(std::u16string path)
{
    if (path.empty() || path.back() != u'\\') {
        path += u'\\';
    }
    return path;
}

// A text value of at most 259 characters; empty when it cannot be read.
std::u16string registryText(const char16_t* keyName, const char16_t* valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != 0) {
        return {};
    }
    WCHAR buffer[260] = {};
    DWORD size = sizeof(WCHAR) * 259;
    DWORD type = REG_NONE;
    const LSTATUS status = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return {};
    }
    buffer[259] = 0;
    return std::u16string(buffer);
}

} // namespace

std::u16string getOsBootPath()
{
    Core::TraceScope scope("getOsBootPath");
    if (Hal::isWindowsPE()) {
        return withBackslash(environmentText(u"SystemDrive"));
    }
    const std::u16string target = Win32::resolveDevicePath(registryText(u"SYSTEM\\Setup", u"SystemPartition"));
    std::vector<std::string> roots;
    try {
        roots = Win32::getRootDirectories();
    } catch (...) {
        // No drive list: try the Windows directory.
    }
    for (const std::string& root : roots) {
        const std::u16string wide = ExtLib::utf8StringToUcs2(root);
        if (wide.size() < 2) {
            continue;
        }
        if (Win32::resolveDevicePath(u"\\??\\" + wide.substr(0, 2)) == target) {
            return wide;
        }
    }
    const std::u16string systemRoot = registryText(u"Software\\Microsoft\\Windows NT\\CurrentVersion", u"SystemRoot");
    return systemRoot.size() >= 2 ? systemRoot.substr(0, 2) + u"\\" : std::u16string(u"\\");
}

std::u16string getSystemRootPath()
{
    return withBackslash(environmentText(u"systemroot"));
}

} // namespace Tovra::Utilities
