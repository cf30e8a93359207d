#include "Disk/Usb/UsbServer.h"

#include "Core/Trace.h"
#include "Platform/File.h"
#include "Platform/UsbDevices.h"
#include "Win32/Win32File.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Tovra::Disk {

namespace {

constexpr std::size_t kConnectionBufferSize = 1135;    // 35 bytes and 100 pipe entries
constexpr std::size_t kNodeInformationSize = 76;
constexpr std::uint32_t kDeviceConnected = 1;

std::shared_ptr<Win32::Win32File> openUsbDevice(const std::u16string& path)
{
    return Win32::Win32File::attemptOpen(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

std::u16string wideText(const std::uint8_t* bytes, std::size_t count)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

std::uint32_t readUint32(const std::uint8_t* bytes)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

} // namespace

Usb::UsbTarget::~UsbTarget() = default;

UsbHub::~UsbHub() = default;

const char* UsbServer::getName() const
{
    return "UsbServer";
}

// ---- hubs -----------------------------------------------------------------

std::uint32_t UsbHubWin32::Win32UsbTarget::getDescriptor(std::uint8_t type, std::uint8_t index,
                                                         std::uint16_t language, void* buffer, std::uint32_t length)
{
    return hub_->getDescriptor(port_, type, index, language, buffer, length);
}

UsbHubWin32::UsbHubWin32(std::shared_ptr<Win32::Win32File> device, bool root) : device_(std::move(device)), root_(root)
{
    std::uint8_t info[kNodeInformationSize] = {};
    std::uint32_t returned = 0;
    if (!device_->deviceIoControlNoThrow(IOCTL_USB_GET_NODE_INFORMATION, info, sizeof info, info, sizeof info,
                                         returned)) {
        std::memcpy(hubDescriptor_.data(), info + 4, hubDescriptor_.size());
        portCount_ = hubDescriptor_[2];
    }
    for (std::uint64_t port = 0; port < portCount_; ++port)
        targets_.push_back(std::make_unique<Win32UsbTarget>(*this, static_cast<std::uint8_t>(port)));
}

UsbHubWin32::~UsbHubWin32() = default;

std::shared_ptr<UsbHubWin32> UsbHubWin32::make(const std::u16string& path, bool root)
{
    std::shared_ptr<Win32::Win32File> device = openUsbDevice(path);
    if (!device)
        return nullptr;
    return std::make_shared<UsbHubWin32>(std::move(device), root);
}

bool UsbHubWin32::isDeviceConnected(std::uint8_t port)
{
    ConnectionInfo info{};
    return getConnectionInfo(port, info) && readUint32(info.data() + 31) == kDeviceConnected;
}

bool UsbHubWin32::getConnectionInfo(std::uint8_t port, ConnectionInfo& info)
{
    std::vector<std::uint8_t> buffer(kConnectionBufferSize, 0);
    const std::uint32_t index = port + 1u;
    std::memcpy(buffer.data(), &index, 4);
    std::uint32_t returned = 0;
    if (device_->deviceIoControlNoThrow(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, buffer.data(),
                                        static_cast<std::uint32_t>(buffer.size()), buffer.data(),
                                        static_cast<std::uint32_t>(buffer.size()), returned) ||
        returned < info.size()) {
        return false;
    }
    std::memcpy(info.data(), buffer.data(), info.size());
    return true;
}

std::u16string UsbHubWin32::getConnectionName(std::uint8_t port)
{
    const std::uint32_t index = port + 1u;
    std::uint8_t small[10] = {};
    std::memcpy(small, &index, 4);
    std::uint32_t returned = 0;
    if (device_->deviceIoControlNoThrow(IOCTL_USB_GET_NODE_CONNECTION_NAME, small, sizeof small, small, sizeof small,
                                        returned) ||
        returned < 8) {
        return {};
    }
    const std::uint32_t actual = readUint32(small + 4);
    if (actual < 10)
        return {};
    std::vector<std::uint8_t> name(actual, 0);
    std::memcpy(name.data(), &index, 4);
    if (device_->deviceIoControlNoThrow(IOCTL_USB_GET_NODE_CONNECTION_NAME, name.data(), actual, name.data(), actual,
                                        returned) ||
        returned != actual) {
        return {};
    }
    return wideText(name.data() + 8, actual - 8);
}

std::uint32_t UsbHubWin32::getDescriptor(std::uint8_t port, std::uint8_t type, std::uint8_t index,
                                         std::uint16_t language, void* buffer, std::uint32_t length)
{
    if (type == 1 && index == 0 && language == 0) {
        ConnectionInfo info{};
        if (!getConnectionInfo(port, info) || readUint32(info.data() + 31) != kDeviceConnected)
            return 0;
        const std::uint32_t count = std::min<std::uint32_t>(length, 18);
        std::memcpy(buffer, info.data() + 4, count);
        return count;
    }
    const std::size_t n = std::size_t{length} + 12;
    growBuffer(n);
    std::uint8_t* request = buffer_.get();
    std::memset(request, 0, n);
    const std::uint32_t connection = port + 1u;
    std::memcpy(request, &connection, 4);
    const auto value = static_cast<std::uint16_t>(type * 256 + index);
    std::memcpy(request + 6, &value, 2);
    std::memcpy(request + 8, &language, 2);
    const auto wanted = static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 0xFFFF));
    std::memcpy(request + 10, &wanted, 2);
    std::uint32_t returned = 0;
    if (device_->deviceIoControlNoThrow(IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request,
                                        static_cast<std::uint32_t>(n), request, static_cast<std::uint32_t>(n),
                                        returned) ||
        returned < 13 || returned > n || request[13] != type) {
        return 0;
    }
    std::memcpy(buffer, request + 12, returned - 12);
    return returned - 12;
}

void UsbHubWin32::growBuffer(std::size_t bytes)
{
    if (bufferSize_ < bytes) {
        buffer_ = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[bytes]);
        bufferSize_ = bytes;
    }
}

// ---- the server -----------------------------------------------------------

UsbServerWin32::UsbServerWin32()
{
    Core::TraceScope scope("UsbServerWin32", "constructor");
    initialise();
    refresh();
}

UsbServerWin32::~UsbServerWin32() = default;

void UsbServerWin32::initialise()
{
    for (unsigned i = 0;; ++i) {
        const std::string number = std::to_string(i);
        std::shared_ptr<Win32::Win32File> controller =
            openUsbDevice(u"\\\\.\\HCD" + std::u16string(number.begin(), number.end()));
        if (!controller)
            break;
        const std::u16string name = getRootHubName(*controller);
        controller.reset();
        if (name.empty())
            continue;
        if (auto hub = UsbHubWin32::make(u"\\\\.\\" + name, true))
            rootHubs_.push_back(std::move(hub));
    }
}

void UsbServerWin32::refresh()
{
    externalHubs_.clear();
    for (const auto& hub : rootHubs_)
        addExternalHubs(*hub);
    // The list grows while it is walked: every tier, breadth first.
    for (std::size_t i = 0; i < externalHubs_.size(); ++i) {
        const std::shared_ptr<UsbHubWin32> hub = externalHubs_[i];
        addExternalHubs(*hub);
    }
}

std::size_t UsbServerWin32::getHubCount() const
{
    return rootHubs_.size() + externalHubs_.size();
}

std::shared_ptr<UsbHub> UsbServerWin32::getHub(std::size_t index) const
{
    return index < rootHubs_.size() ? rootHubs_[index] : externalHubs_.at(index - rootHubs_.size());
}

std::u16string UsbServerWin32::getRootHubName(Win32::Win32File& controller)
{
    std::uint8_t small[6] = {};
    std::uint32_t returned = 0;
    if (controller.deviceIoControlNoThrow(IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, small, sizeof small, returned) ||
        returned < 4) {
        return {};
    }
    const std::uint32_t actual = readUint32(small);
    if (actual < 6)
        return {};
    std::vector<std::uint8_t> name(actual, 0);
    if (controller.deviceIoControlNoThrow(IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, name.data(), actual, returned) ||
        returned != actual) {
        return {};
    }
    return wideText(name.data() + 4, actual - 4);
}

void UsbServerWin32::addExternalHubs(UsbHubWin32& hub)
{
    for (std::uint64_t port = 0; port < hub.getPortCount(); ++port) {
        UsbHubWin32::ConnectionInfo info{};
        const auto p = static_cast<std::uint8_t>(port);
        if (!hub.getConnectionInfo(p, info) || readUint32(info.data() + 31) != kDeviceConnected || info[24] == 0)
            continue;
        const std::u16string name = hub.getConnectionName(p);
        if (name.empty())
            continue;
        if (auto child = UsbHubWin32::make(u"\\\\.\\" + name, false))
            externalHubs_.push_back(std::move(child));
    }
}

} // namespace Tovra::Disk
