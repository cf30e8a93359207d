// Device-change notification: RegisterDeviceNotification over the kernel's
// device event (uevent) netlink socket. Events reach the recipient window as
// WM_DEVICECHANGE messages through its message pump (Platform/WindowMessages.h).
#pragma once

#include "Platform/Types.h"
#include "Platform/WindowMessages.h"

#include <cstddef>
#include <vector>

using HDEVNOTIFY = void*;

#define DBT_DEVNODES_CHANGED 0x0007u
#define DBT_DEVICEARRIVAL 0x8000u
#define DBT_DEVICEREMOVECOMPLETE 0x8004u
#define DBT_DEVTYP_DEVICEINTERFACE 5u

#define DEVICE_NOTIFY_WINDOW_HANDLE 0x0u
#define DEVICE_NOTIFY_SERVICE_HANDLE 0x1u
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x4u

struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

struct DEV_BROADCAST_DEVICEINTERFACE_A {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    char dbcc_name[1];
};

// Opens the kernel's device event socket for the window. Null with
// ERROR_INVALID_PARAMETER for a missing or short filter or a service
// recipient, ERROR_INVALID_WINDOW_HANDLE for a window that does not exist,
// and the socket's error (e.g. ERROR_ACCESS_DENIED) when it cannot be opened.
HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags);
// ERROR_INVALID_HANDLE for a handle that is not registered.
BOOL UnregisterDeviceNotification(HDEVNOTIFY notification);

namespace Tovra::Platform {

// The event type of one kernel event message ("ACTION@DEVPATH" followed by
// NUL-separated KEY=VALUE fields): DBT_DEVICEARRIVAL for "add",
// DBT_DEVICEREMOVECOMPLETE for "remove", DBT_DEVNODES_CHANGED for any other
// action; 0 for a message that is no device event (e.g. udev's own).
WPARAM deviceChangeEventOf(const char* data, std::size_t size);

// Reads, without waiting, the events waiting for the window's registrations;
// one entry per kernel event, in arrival order.
std::vector<WPARAM> takeDeviceChangeEvents(HWND window);
// Ends the registrations of a window that is destroyed.
void releaseDeviceNotifications(HWND window);

// Tests give their own source of event sockets (e.g. one end of a socket
// pair); it returns a descriptor, or -1 with errno set. Null restores the
// kernel socket. Returns the previous opener.
using DeviceEventSocketOpener = int (*)();
DeviceEventSocketOpener setDeviceEventSocketOpener(DeviceEventSocketOpener opener);

} // namespace Tovra::Platform
