#include "Platform/RegistryValues.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

constexpr const char* kDiskEnum = "HKLM\\SYSTEM\\CURRENTCONTROLSET\\SERVICES\\DISK\\ENUM";

std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
}

// What the host tells of a disk as its model: a block device's vendor and
// model (the vendor "ATA" names the bus, not the maker), a loop device's or
// an image file's file name.
std::string hostDiskModel(const std::string& hostPath)
{
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0)
        return {};
    if (S_ISREG(st.st_mode))
        return std::filesystem::path(hostPath).filename().string();
    if (!S_ISBLK(st.st_mode))
        return {};
    const std::string node =
        "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    const std::string backing = firstLine(node + "/loop/backing_file");
    if (!backing.empty())
        return std::filesystem::path(backing).filename().string();
    const std::string vendor = firstLine(node + "/device/vendor");
    const std::string model = firstLine(node + "/device/model");
    if (vendor.empty() || vendor == "ATA" || model.rfind(vendor, 0) == 0)
        return model;
    return model.empty() ? vendor : vendor + " " + model;
}

// The physical drive's enumeration text, as the disk class driver keeps it:
// "IDE\Disk" and the model with its spaces as underscores.
std::optional<std::string> diskEnumValue(DWORD number)
{
    try {
        const Tovra::Platform::NumberedDevice* drive = Tovra::Platform::Machine::current()->physicalDrive(number);
        if (drive == nullptr)
            return std::nullopt;
        std::string model = hostDiskModel(drive->hostPath);
        if (model.empty())
            return std::nullopt;
        std::replace_if(
            model.begin(), model.end(), [](char c) { return c == ' ' || c == '\\'; }, '_');
        return "IDE\\Disk" + model;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The numbers of the physical drives that have an enumeration text.
std::vector<DWORD> enumeratedDrives()
{
    std::vector<DWORD> numbers;
    try {
        for (const Tovra::Platform::NumberedDevice& drive : Tovra::Platform::Machine::current()->physicalDrives())
            if (diskEnumValue(drive.number))
                numbers.push_back(drive.number);
    } catch (const std::exception&) {
    }
    return numbers;
}

// The text of a REG_SZ value the machine has.
std::optional<std::string> textValue(const std::string& keyPath, const std::string& name)
{
    if (keyPath == kDiskEnum) {
        char* end = nullptr;
        const unsigned long number = std::strtoul(name.c_str(), &end, 10);
        if (name.empty() || *end != '\0' || !std::isdigit(static_cast<unsigned char>(name[0])))
            return std::nullopt;
        return diskEnumValue(static_cast<DWORD>(number));
    }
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
    if (key == nullptr || !registryKeyPath(key, path))
        return false;
    if (path == kDiskEnum) {
        const std::vector<DWORD> numbers = enumeratedDrives();
        if (index >= numbers.size())
            return false;
        name = std::to_string(numbers[index]);
        length = static_cast<DWORD>(diskEnumValue(numbers[index])->size() + 1);
        return true;
    }
    if (index != 0)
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
