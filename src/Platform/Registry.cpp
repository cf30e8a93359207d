#include "Platform/Registry.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace {

struct OpenKeys {
    std::mutex mutex;
    std::map<std::uintptr_t, std::string> paths;   // handle -> full path, upper case
    std::uintptr_t next = 0x1000;
};

OpenKeys& openKeys()
{
    static auto* keys = new OpenKeys;
    return *keys;
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The full path of a root or open key, or false.
bool pathOf(HKEY key, std::string& path)
{
    if (key == HKEY_LOCAL_MACHINE) {
        path = "HKLM";
        return true;
    }
    if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_USERS) {
        path = "OTHER";
        return true;
    }
    OpenKeys& keys = openKeys();
    std::lock_guard lock(keys.mutex);
    auto it = keys.paths.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == keys.paths.end())
        return false;
    path = it->second;
    return true;
}

bool exists(const std::string& path)
{
    static const char* const kChain[] = {"HKLM\\SYSTEM", "HKLM\\SYSTEM\\CURRENTCONTROLSET",
                                         "HKLM\\SYSTEM\\CURRENTCONTROLSET\\CONTROL"};
    for (const char* known : kChain)
        if (path == known)
            return true;
    if (path == "HKLM\\SYSTEM\\CURRENTCONTROLSET\\CONTROL\\PRODUCTOPTIONS") {
        try {
            return Tovra::Platform::Machine::current()->windows().platformId == 2;
        } catch (const std::exception&) {
            return false;
        }
    }
    if (path == "HKLM\\SYSTEM\\CURRENTCONTROLSET\\CONTROL\\MININT") {
        try {
            return Tovra::Platform::Machine::current()->windows().windowsPE;
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

LSTATUS openKey(HKEY key, std::string subKey, HKEY* result)
{
    if (result == nullptr)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::string path;
    if (!pathOf(key, path))
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    while (!subKey.empty() && subKey.back() == '\\')
        subKey.pop_back();
    if (!subKey.empty())
        path += "\\" + upper(subKey);
    if (!exists(path) && !(subKey.empty() && path == "HKLM"))
        return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    OpenKeys& keys = openKeys();
    std::lock_guard lock(keys.mutex);
    const std::uintptr_t value = keys.next;
    keys.next += 4;
    keys.paths.emplace(value, path);
    *result = reinterpret_cast<HKEY>(value);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result)
{
    return openKey(key, subKey ? subKey : "", result);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, HKEY* result)
{
    std::string narrow;
    for (; subKey && *subKey; ++subKey)
        narrow.push_back(*subKey < 0x80 ? static_cast<char>(*subKey) : '?');
    return openKey(key, narrow, result);
}

LSTATUS RegCloseKey(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_USERS)
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    OpenKeys& keys = openKeys();
    std::lock_guard lock(keys.mutex);
    if (keys.paths.erase(reinterpret_cast<std::uintptr_t>(key)) == 0)
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}

namespace Tovra::Platform {

bool registryKeyPath(HKEY key, std::string& path)
{
    return pathOf(key, path);
}

} // namespace Tovra::Platform
