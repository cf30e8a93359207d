#include "Platform/RegistryValues.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The text of a REG_SZ value the machine has.
std::optional<std::string> textValue(const std::string& keyPath, const std::string& name)
{
    if (keyPath == "HKLM\\SYSTEM\\CURRENTCONTROLSET\\CONTROL\\PRODUCTOPTIONS" && upper(name) == "PRODUCTTYPE") {
        try {
            switch (Tovra::Platform::Machine::current()->windows().productType) {
            case 2: return std::string("LanmanNT");
            case 3: return std::string("ServerNT");
            default: return std::string("WinNT");
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Copies the value's bytes (terminator included) as RegQueryValueEx does.
LSTATUS answer(const std::string& bytes, DWORD* type, BYTE* data, DWORD* dataSize)
{
    if (type != nullptr)
        *type = REG_SZ;
    if (dataSize == nullptr)
        return static_cast<LSTATUS>(data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
    const DWORD needed = static_cast<DWORD>(bytes.size());
    const DWORD room = *dataSize;
    *dataSize = needed;
    if (data == nullptr)
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    if (room < needed)
        return static_cast<LSTATUS>(ERROR_MORE_DATA);
    std::memcpy(data, bytes.data(), needed);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS query(HKEY key, const std::string& name, bool wide, DWORD* type, BYTE* data, DWORD* dataSize)
{
    std::string path;
    if (key == nullptr || !Tovra::Platform::registryKeyPath(key, path))
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    const std::optional<std::string> text = textValue(path, name);
    if (!text)
        return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    std::string bytes;
    for (char c : *text + '\0') {
        bytes.push_back(c);
        if (wide)
            bytes.push_back('\0');
    }
    return answer(bytes, type, data, dataSize);
}

} // namespace

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    return query(key, valueName ? valueName : "", false, type, data, dataSize);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    std::string narrow;
    for (; valueName && *valueName; ++valueName)
        narrow.push_back(*valueName < 0x80 ? static_cast<char>(*valueName) : '?');
    return query(key, narrow, true, type, data, dataSize);
}

namespace Tovra::Platform {

bool registryValueAt(HKEY key, DWORD index, std::string& name, DWORD& length)
{
    std::string path;
    if (index != 0 || key == nullptr || !registryKeyPath(key, path))
        return false;
    const std::optional<std::string> text = textValue(path, "ProductType");
    if (!text)
        return false;
    name = "ProductType";
    length = static_cast<DWORD>(text->size() + 1);
    return true;
}

} // namespace Tovra::Platform

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD*, DWORD* type, BYTE* data,
                      DWORD* dataSize)
{
    std::string path;
    if (key == nullptr || !Tovra::Platform::registryKeyPath(key, path))
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    if (name == nullptr || nameLength == nullptr)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    std::string found;
    DWORD length = 0;
    if (!Tovra::Platform::registryValueAt(key, index, found, length))
        return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
    if (*nameLength < found.size() + 1)
        return static_cast<LSTATUS>(ERROR_MORE_DATA);
    std::memcpy(name, found.c_str(), found.size() + 1);
    *nameLength = static_cast<DWORD>(found.size());
    if (type == nullptr && data == nullptr && dataSize == nullptr)
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    return query(key, found, false, type, data, dataSize);
}
