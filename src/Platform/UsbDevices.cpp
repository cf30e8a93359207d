#include "Platform/UsbDevices.h"

#include "Platform/Error.h"
#include "Platform/VolumeDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace Tovra::Platform::detail {

namespace {

constexpr std::size_t kConnectionInformationSize = 35;
constexpr std::size_t kDescriptorRequestSize = 12;
constexpr std::size_t kNodeInformationSize = 76;

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string baseName(const std::string& folder)
{
    const std::size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::string parentOf(const std::string& folder)
{
    const std::size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

bool isHub(const std::string& folder)
{
    return std::strtoul(readText(folder + "/bDeviceClass").c_str(), nullptr, 16) == 9;
}

unsigned portCount(const std::string& folder)
{
    return static_cast<unsigned>(std::strtoul(readText(folder + "/maxchild").c_str(), nullptr, 10));
}

// The device on port (from 1) of the hub: usb1 -> 1-2, 1-2 -> 1-2.3.
std::string childFolder(const std::string& hub, unsigned port)
{
    const std::string name = baseName(hub);
    const std::string child = name.compare(0, 3, "usb") == 0 ? name.substr(3) + "-" + std::to_string(port)
                                                               : name + "." + std::to_string(port);
    return parentOf(hub) + "/" + child;
}

std::u16string wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

void putWide(std::uint8_t* out, const std::u16string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

// A name structure: a 32-bit field before the length when lengthOffset is 4,
// the 32-bit ActualLength, then the wide name and its terminator.
bool answerName(const std::u16string& name, std::size_t lengthOffset, LPVOID in, DWORD inSize, LPVOID out,
                DWORD outSize, DWORD* returned)
{
    const std::size_t header = lengthOffset + 4;
    const auto actual = static_cast<std::uint32_t>(header + 2 * (name.size() + 1));
    if (out == nullptr || outSize < header + 2)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    auto* bytes = static_cast<std::uint8_t*>(out);
    if (lengthOffset != 0 && (in == nullptr || inSize < 4))
        return fail(ERROR_INVALID_PARAMETER);
    std::memcpy(bytes + lengthOffset, &actual, 4);
    if (outSize < actual) {
        std::memset(bytes + header, 0, 2);
        return succeed(returned, static_cast<DWORD>(header + 2));
    }
    putWide(bytes + header, name);
    std::memset(bytes + header + 2 * name.size(), 0, 2);
    return succeed(returned, actual);
}

// The configuration descriptor at index of the device's descriptor file.
std::vector<std::uint8_t> configuration(const std::vector<std::uint8_t>& all, unsigned index)
{
    std::size_t at = 18;
    for (unsigned i = 0; at + 4 <= all.size(); ++i) {
        const std::size_t total = all[at + 2] | (all[at + 3] << 8);
        if (all[at + 1] != 2 || total < 9 || at + total > all.size())
            break;
        if (i == index)
            return {all.begin() + static_cast<std::ptrdiff_t>(at),
                    all.begin() + static_cast<std::ptrdiff_t>(at + total)};
        at += total;
    }
    return {};
}

std::vector<std::uint8_t> stringDescriptor(const std::string& device, unsigned index)
{
    if (index == 0)
        return {4, 3, 0x09, 0x04};
    const std::vector<std::uint8_t> all = readBytes(device + "/descriptors");
    if (all.size() < 18)
        return {};
    const char* file = index == all[14] ? "manufacturer" : index == all[15] ? "product"
                                                          : index == all[16] ? "serial" : nullptr;
    if (file == nullptr)
        return {};
    const std::u16string text = wide(readText(device + "/" + file)).substr(0, 126);
    std::vector<std::uint8_t> descriptor(2 + 2 * text.size());
    descriptor[0] = static_cast<std::uint8_t>(descriptor.size());
    descriptor[1] = 3;
    putWide(descriptor.data() + 2, text);
    return descriptor;
}

bool connectionInformation(const std::string& hub, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                           DWORD* returned)
{
    if (in == nullptr || inSize < 4 || out == nullptr || outSize < kConnectionInformationSize)
        return fail(ERROR_INVALID_PARAMETER);
    std::uint32_t port = 0;
    std::memcpy(&port, in, 4);
    if (port == 0 || port > portCount(hub))
        return fail(ERROR_INVALID_PARAMETER);
    std::uint8_t info[kConnectionInformationSize] = {};
    std::memcpy(info, &port, 4);
    const std::string device = childFolder(hub, port);
    if (isFolder(device)) {
        const std::vector<std::uint8_t> all = readBytes(device + "/descriptors");
        std::memcpy(info + 4, all.data(), std::min<std::size_t>(all.size(), 18));
        info[22] = static_cast<std::uint8_t>(std::strtoul(readText(device + "/bConfigurationValue").c_str(),
                                                          nullptr, 10));
        info[23] = readText(device + "/speed") == "1.5" ? 1 : 0;
        info[24] = isHub(device) ? 1 : 0;
        const auto address = static_cast<std::uint16_t>(std::strtoul(readText(device + "/devnum").c_str(), nullptr, 10));
        std::memcpy(info + 25, &address, 2);
        const std::uint32_t connected = 1;
        std::memcpy(info + 31, &connected, 4);
    }
    std::memcpy(out, info, sizeof info);
    return succeed(returned, static_cast<DWORD>(sizeof info));
}

bool descriptorRequest(const std::string& hub, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned)
{
    if (in == nullptr || inSize < kDescriptorRequestSize || out == nullptr || outSize < kDescriptorRequestSize)
        return fail(ERROR_INVALID_PARAMETER);
    std::uint8_t request[kDescriptorRequestSize];
    std::memcpy(request, in, sizeof request);
    std::uint32_t port = 0;
    std::memcpy(&port, request, 4);
    const unsigned type = request[7];
    const unsigned index = request[6];
    const std::size_t wanted = request[10] | (request[11] << 8);
    const std::string device = childFolder(hub, port);
    if (port == 0 || port > portCount(hub) || !isFolder(device))
        return fail(ERROR_GEN_FAILURE);
    std::vector<std::uint8_t> descriptor;
    if (type == 1 && index == 0) {
        descriptor = readBytes(device + "/descriptors");
        descriptor.resize(std::min<std::size_t>(descriptor.size(), 18));
    } else if (type == 2) {
        descriptor = configuration(readBytes(device + "/descriptors"), index);
    } else if (type == 3) {
        descriptor = stringDescriptor(device, index);
    }
    if (descriptor.empty())
        return fail(ERROR_GEN_FAILURE);
    const std::size_t count = std::min({descriptor.size(), wanted, outSize - kDescriptorRequestSize});
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::memmove(bytes, request, sizeof request);
    std::memcpy(bytes + kDescriptorRequestSize, descriptor.data(), count);
    return succeed(returned, static_cast<DWORD>(kDescriptorRequestSize + count));
}

bool nodeInformation(const std::string& hub, LPVOID out, DWORD outSize, DWORD* returned)
{
    if (out == nullptr || outSize < kNodeInformationSize)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::uint8_t info[kNodeInformationSize] = {};
    // NodeType 0 (a hub), then the hub descriptor.
    const unsigned ports = std::min(portCount(hub), 255u);
    info[4] = static_cast<std::uint8_t>(7 + 2 * ((ports + 8) / 8));
    info[5] = 0x29;
    info[6] = static_cast<std::uint8_t>(ports);
    std::memcpy(out, info, sizeof info);
    return succeed(returned, static_cast<DWORD>(sizeof info));
}

} // namespace

std::vector<std::string> usbRootHubs(const std::string& usbDevices)
{
    std::vector<std::pair<unsigned long, std::string>> found;
    if (DIR* dir = ::opendir(usbDevices.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 3 && name.compare(0, 3, "usb") == 0 &&
                name.find_first_not_of("0123456789", 3) == std::string::npos)
                found.emplace_back(std::strtoul(name.c_str() + 3, nullptr, 10), name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& entry : found)
        names.push_back(entry.second);
    return names;
}

std::optional<std::string> usbHubFolder(const std::string& usbDevices, const std::string& name)
{
    if (usbDevices.empty() || name.empty() || name.find('/') != std::string::npos || name[0] == '.')
        return std::nullopt;
    const std::string folder = usbDevices + "/" + name;
    if (!isFolder(folder) || !isHub(folder))
        return std::nullopt;
    return folder;
}

bool usbDeviceControl(const UsbHandle& usb, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                      DWORD* returned, bool& handled)
{
    handled = true;
    if (returned != nullptr)
        *returned = 0;
    if (usb.controller) {
        if (code == IOCTL_USB_GET_ROOT_HUB_NAME)
            return answerName(u"USB#HUB#" + wide(baseName(usb.folder)), 0, in, inSize, out, outSize, returned);
        handled = false;
        return fail(ERROR_INVALID_FUNCTION);
    }
    switch (code) {
    case IOCTL_USB_GET_NODE_INFORMATION:
        return nodeInformation(usb.folder, out, outSize, returned);
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
        return connectionInformation(usb.folder, in, inSize, out, outSize, returned);
    case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
        return descriptorRequest(usb.folder, in, inSize, out, outSize, returned);
    case IOCTL_USB_GET_NODE_CONNECTION_NAME: {
        if (in == nullptr || inSize < 4)
            return fail(ERROR_INVALID_PARAMETER);
        std::uint32_t port = 0;
        std::memcpy(&port, in, 4);
        if (port == 0 || port > portCount(usb.folder))
            return fail(ERROR_INVALID_PARAMETER);
        const std::string device = childFolder(usb.folder, port);
        const std::u16string name = isFolder(device) && isHub(device) ? u"USB#HUB#" + wide(baseName(device))
                                                                       : std::u16string();
        if (out != nullptr && outSize >= 4)
            std::memcpy(out, &port, 4);
        return answerName(name, 4, in, inSize, out, outSize, returned);
    }
    default:
        handled = false;
        return fail(ERROR_INVALID_FUNCTION);
    }
}

} // namespace Tovra::Platform::detail
