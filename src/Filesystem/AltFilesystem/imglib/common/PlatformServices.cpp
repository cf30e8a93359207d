#include "Filesystem/AltFilesystem/imglib/common/PlatformServices.h"

#include "Platform/Error.h"
#include "Platform/Handle.h"
#include "Platform/MemoryStatus.h"
#include "Platform/Process.h"

bool EnablePrivilege(const char* name, int enable)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return false;
    }
    bool ok = false;
    TOKEN_PRIVILEGES privileges{};
    if (LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = enable == 1 ? SE_PRIVILEGE_ENABLED : 0;
        ok = AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
             GetLastError() != ERROR_NOT_ALL_ASSIGNED;
    }
    CloseHandle(token);
    return ok;
}

void GetMemoryStatus(std::uint64_t& total, std::uint64_t& available)
{
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    const auto clamp = [](SIZE_T value) {
        return value == static_cast<SIZE_T>(-1) ? std::uint64_t{0x80000000} : static_cast<std::uint64_t>(value);
    };
    total = clamp(status.dwTotalPhys);
    available = clamp(status.dwAvailPhys);
}

std::string PartitionDeviceName(const std::string& device, std::uint32_t partition)
{
    if (partition == 0) {
        return device;
    }
    std::string name = device;
    if (device.starts_with("/dev/cciss/") || device.starts_with("/dev/ida/")) {
        name += "p";
    } else if (device.starts_with("/dev/discs/")) {
        name += "/part";
    }
    return name + std::to_string(partition);
}

std::uint32_t TrailingNumber(const std::string& device, std::uint32_t& number)
{
    number = 0;
    if (device.empty()) {
        return number;
    }
    std::size_t i = device.size() - 1;
    while (i > 1 && device[i - 1] >= '0' && device[i - 1] <= '9') {
        --i;
    }
    for (std::size_t k = i; k < device.size() && device[k] >= '0' && device[k] <= '9'; ++k) {
        number = number * 10 + static_cast<std::uint32_t>(device[k] - '0');
    }
    return number;
}

std::uint32_t ByteSwap32(std::uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}
