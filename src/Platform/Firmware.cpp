#include "Platform/Firmware.h"

#include "Platform/Error.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace {

std::mutex g_folderLock;
std::string g_folder = "/sys/firmware/dmi/tables";

std::string folder()
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    return g_folder;
}

bool readWholeFile(const std::string& path, std::vector<BYTE>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The version from the entry point: "_SM_" (2.x) keeps it at bytes 6 and 7,
// "_SM3_" at 7 and 8 with the document revision at 9.
void readVersion(const std::string& directory, RawSMBIOSData& header)
{
    std::vector<BYTE> entry;
    if (!readWholeFile(directory + "/smbios_entry_point", entry))
        return;
    if (entry.size() >= 10 && std::memcmp(entry.data(), "_SM3_", 5) == 0) {
        header.SMBIOSMajorVersion = entry[7];
        header.SMBIOSMinorVersion = entry[8];
        header.DmiRevision = entry[9];
    } else if (entry.size() >= 8 && std::memcmp(entry.data(), "_SM_", 4) == 0) {
        header.SMBIOSMajorVersion = entry[6];
        header.SMBIOSMinorVersion = entry[7];
    }
}

} // namespace

UINT GetSystemFirmwareTable(DWORD provider, DWORD tableId, void* buffer, DWORD size)
{
    if (provider != RSMB_FIRMWARE_TABLE_PROVIDER) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    const std::string directory = folder();
    std::vector<BYTE> table;
    if (!readWholeFile(directory + "/DMI", table) || table.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return 0;
    }
    constexpr std::size_t kHeader = sizeof(RawSMBIOSData);
    if (table.size() > 0xFFFFFFFFu - kHeader) {
        SetLastError(ERROR_NOT_FOUND);
        return 0;
    }
    const auto needed = static_cast<UINT>(kHeader + table.size());
    if (buffer == nullptr || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return needed;
    }
    RawSMBIOSData header {};
    header.Length = static_cast<DWORD>(table.size());
    readVersion(directory, header);
    std::memcpy(buffer, &header, kHeader);
    std::memcpy(static_cast<BYTE*>(buffer) + kHeader, table.data(), table.size());
    SetLastError(ERROR_SUCCESS);
    return needed;
}

namespace Tovra::Platform {

std::string setSmBiosTablesFolder(std::string folder)
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    std::swap(g_folder, folder);
    return folder;
}

} // namespace Tovra::Platform
