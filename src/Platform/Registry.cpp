#include "Platform/Registry.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

#include "Platform/RegistryValues.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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
    static const char* const kChain[] = {"HKLM\\SYSTEM",
                                         "HKLM\\SYSTEM\\CURRENTCONTROLSET",
                                         "HKLM\\SYSTEM\\CURRENTCONTROLSET\\CONTROL",
                                         "HKLM\\SYSTEM\\CURRENTCONTROLSET\\SERVICES",
                                         "HKLM\\SYSTEM\\CURRENTCONTROLSET\\SERVICES\\DISK",
                                         "HKLM\\SYSTEM\\CURRENTCONTROLSET\\SERVICES\\DISK\\ENUM"};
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

// The sub keys of a key, in the case Windows shows them.
std::vector<std::string> childrenOf(const std::string& path)
{
    static const char* const kKeys[] = {
        "HKLM\\SYSTEM", "HKLM\\SYSTEM\\CurrentControlSet", "HKLM\\SYSTEM\\CurrentControlSet\\Control",
        "HKLM\\SYSTEM\\CurrentControlSet\\Control\\MiniNT", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
        "HKLM\\SYSTEM\\CurrentControlSet\\Services", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Disk",
        "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Disk\\Enum"};
    std::vector<std::string> names;
    for (const char* key : kKeys) {
        const std::string text = key;
        const std::size_t slash = text.rfind('\\');
        if (upper(text.substr(0, slash)) == path && exists(upper(text)))
            names.push_back(text.substr(slash + 1));
    }
    return names;
}

// Changes are refused on an open key.
LSTATUS denied(HKEY key)
{
    std::string path;
    return static_cast<LSTATUS>(pathOf(key, path) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
}

void put(DWORD* out, DWORD value)
{
    if (out != nullptr)
        *out = value;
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

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR, DWORD* classLength, DWORD*, DWORD* subKeys, DWORD* maxSubKeyLength,
                         DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength, DWORD* maxValueLength,
                         DWORD* securityDescriptorLength, void*)
{
    std::string path;
    if (!pathOf(key, path))
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    const std::vector<std::string> children = childrenOf(path);
    DWORD longest = 0;
    for (const std::string& name : children)
        longest = std::max(longest, static_cast<DWORD>(name.size()));
    std::string valueName;
    DWORD valueLength = 0;
    const bool hasValue = Tovra::Platform::registryValueAt(key, 0, valueName, valueLength);
    put(classLength, 0);
    put(subKeys, static_cast<DWORD>(children.size()));
    put(maxSubKeyLength, longest);
    put(maxClassLength, 0);
    put(values, hasValue ? 1 : 0);
    put(maxValueNameLength, hasValue ? static_cast<DWORD>(valueName.size()) : 0);
    put(maxValueLength, valueLength);
    put(securityDescriptorLength, 0);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD*, LPSTR, DWORD*, void*)
{
    std::string path;
    if (!pathOf(key, path))
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    if (name == nullptr || nameLength == nullptr)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    const std::vector<std::string> children = childrenOf(path);
    if (index >= children.size())
        return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
    const std::string& child = children[index];
    if (*nameLength < child.size() + 1)
        return static_cast<LSTATUS>(ERROR_MORE_DATA);
    std::memcpy(name, child.c_str(), child.size() + 1);
    *nameLength = static_cast<DWORD>(child.size());
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, const void*, HKEY* result, DWORD*)
{
    if (result != nullptr)
        *result = nullptr;
    return denied(key);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR)
{
    return denied(key);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR, DWORD, DWORD, const BYTE*, DWORD)
{
    return denied(key);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR)
{
    return denied(key);
}

LSTATUS RegGetKeySecurity(HKEY key, DWORD, void*, DWORD*)
{
    return denied(key);
}

LSTATUS RegSetKeySecurity(HKEY key, DWORD, void*)
{
    return denied(key);
}

LSTATUS RegLoadKeyA(HKEY, LPCSTR, LPCSTR)
{
    return static_cast<LSTATUS>(ERROR_NOT_SUPPORTED);
}

LSTATUS RegUnLoadKeyA(HKEY, LPCSTR)
{
    return static_cast<LSTATUS>(ERROR_NOT_SUPPORTED);
}

namespace Tovra::Platform {

bool registryKeyPath(HKEY key, std::string& path)
{
    return pathOf(key, path);
}

} // namespace Tovra::Platform
