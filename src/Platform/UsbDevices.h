// The USB controls of host controllers ("\\.\HCDN") and hubs
// ("\\.\USB#HUB#<name>") over a folder laid out as /sys/bus/usb/devices:
// root hub names, hub node information, connection information and names,
// and descriptors of the devices on the ports. Nothing is ever written.
#pragma once

#include "Platform/Types.h"

#include <optional>
#include <string>
#include <vector>

#define IOCTL_USB_GET_ROOT_HUB_NAME 0x00220408u
#define IOCTL_USB_GET_NODE_INFORMATION 0x00220408u
#define IOCTL_USB_GET_NODE_CONNECTION_INFORMATION 0x0022040Cu
#define IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION 0x00220410u
#define IOCTL_USB_GET_NODE_CONNECTION_NAME 0x00220414u

namespace Tovra::Platform::detail {

// The root hubs of the folder ("usb1", "usb2", ...) in bus order.
std::vector<std::string> usbRootHubs(const std::string& usbDevices);
// The folder of the hub with that name, when it is a hub.
std::optional<std::string> usbHubFolder(const std::string& usbDevices, const std::string& name);

struct UsbHandle {
    bool controller = false;   // a host controller, else a hub
    std::string folder;        // its root hub's folder, or the hub's
};

// Answers the controls above (handled = true); false with the last error.
bool usbDeviceControl(const UsbHandle& usb, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                      DWORD* returned, bool& handled);

} // namespace Tovra::Platform::detail
