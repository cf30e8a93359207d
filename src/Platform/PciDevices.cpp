#include "Platform/PciDevices.h"

#include "Platform/Error.h"
#include "Platform/VolumeDevice.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Tovra::Platform::detail {

namespace {

constexpr DWORD kVersionAnswerSize = 2052;
constexpr std::uint32_t kInterfaceVersion = 1;

// "0000:bb:dd.f" of domain 0; false for any other name.
bool parseFunctionName(const char* name, unsigned& bus, unsigned& device, unsigned& function)
{
    unsigned domain = 0;
    char tail = 0;
    if (std::sscanf(name, "%4x:%2x:%2x.%1x%c", &domain, &bus, &device, &function, &tail) != 4)
        return false;
    return domain == 0 && std::strlen(name) == 12 && device < 32 && function < 8;
}

std::uint32_t readConfig(const std::string& pciDevices, const std::uint32_t request[4], DWORD size)
{
    const std::uint32_t allOnes = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    if (request[0] > 255 || request[1] > 31 || request[2] > 7 || request[3] > 0xFFFF)
        return allOnes;
    char name[16];
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", request[0], request[1], request[2]);
    const int fd = ::open((pciDevices + "/" + name + "/config").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return allOnes;
    std::uint8_t bytes[4] = {};
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(request[3]));
    ::close(fd);
    if (got != static_cast<ssize_t>(size))
        return allOnes;
    std::uint32_t value = 0;
    for (DWORD i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
}

bool answer(const void* data, DWORD size, LPVOID out, DWORD outSize, DWORD* returned)
{
    if (out == nullptr || outSize < size)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, data, size);
    if (returned != nullptr)
        *returned = size;
    return true;
}

} // namespace

unsigned pciBusCount(const std::string& pciDevices)
{
    DIR* folder = ::opendir(pciDevices.c_str());
    if (folder == nullptr)
        return 0;
    unsigned count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        unsigned bus = 0, device = 0, function = 0;
        if (parseFunctionName(entry->d_name, bus, device, function) && bus + 1 > count)
            count = bus + 1;
    }
    ::closedir(folder);
    return count;
}

bool pciDeviceControl(const std::string& pciDevices, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                      DWORD outSize, DWORD* returned)
{
    if (returned != nullptr)
        *returned = 0;
    switch (code) {
    case IOCTL_PCI_SCAN_GET_VERSION: {
        std::uint8_t block[kVersionAnswerSize] = {};
        std::memcpy(block, &kInterfaceVersion, sizeof kInterfaceVersion);
        return answer(block, kVersionAnswerSize, out, outSize, returned);
    }
    case IOCTL_PCI_SCAN_GET_BUS_COUNT: {
        const std::uint32_t count = pciBusCount(pciDevices);
        return answer(&count, sizeof count, out, outSize, returned);
    }
    case IOCTL_PCI_SCAN_READ_BYTE:
    case IOCTL_PCI_SCAN_READ_WORD:
    case IOCTL_PCI_SCAN_READ_DWORD: {
        std::uint32_t request[4] = {};
        if (in == nullptr || inSize < sizeof request)
            return fail(ERROR_INVALID_PARAMETER);
        std::memcpy(request, in, sizeof request);
        const DWORD size = code == IOCTL_PCI_SCAN_READ_BYTE ? 1 : code == IOCTL_PCI_SCAN_READ_WORD ? 2 : 4;
        const std::uint32_t value = readConfig(pciDevices, request, size);
        return answer(&value, size, out, outSize, returned);
    }
    default:
        return fail(ERROR_INVALID_FUNCTION);
    }
}

} // namespace Tovra::Platform::detail
