#include "Platform/DeviceNotification.h"

#include "Platform/Error.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

namespace {

struct Registration {
    int socket;
    HWND window;
};

struct Registrations {
    std::mutex lock;
    std::map<std::uintptr_t, Registration> byHandle;
    std::uintptr_t next = 0x7D00;
    Tovra::Platform::DeviceEventSocketOpener opener = nullptr;
};

Registrations& registrations()
{
    static Registrations* instance = new Registrations; // outlives every static user
    return *instance;
}

// The kernel's broadcast group of device events.
int openKernelEventSocket()
{
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_pid = 0;
    address.nl_groups = 1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

void closeSocket(int fd)
{
    if (fd >= 0) {
        close(fd);
    }
}

} // namespace

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags)
{
    const auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
    if (header == nullptr || header->dbch_size < sizeof(DEV_BROADCAST_HDR)
        || (flags & DEVICE_NOTIFY_SERVICE_HANDLE) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE
        && header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!IsWindow(static_cast<HWND>(recipient))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    Registrations& all = registrations();
    Tovra::Platform::DeviceEventSocketOpener opener;
    {
        std::lock_guard<std::mutex> guard(all.lock);
        opener = all.opener;
    }
    const int fd = opener != nullptr ? opener() : openKernelEventSocket();
    if (fd < 0) {
        Tovra::Platform::setLastErrorFromErrno(errno);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(all.lock);
    const std::uintptr_t handle = all.next;
    all.next += 4;
    all.byHandle.emplace(handle, Registration{fd, static_cast<HWND>(recipient)});
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HDEVNOTIFY>(handle);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY notification)
{
    Registrations& all = registrations();
    std::lock_guard<std::mutex> guard(all.lock);
    auto it = all.byHandle.find(reinterpret_cast<std::uintptr_t>(notification));
    if (it == all.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    closeSocket(it->second.socket);
    all.byHandle.erase(it);
    return TRUE;
}

namespace Tovra::Platform {

WPARAM deviceChangeEventOf(const char* data, std::size_t size)
{
    if (data == nullptr || size == 0) {
        return 0;
    }
    const std::string_view first(data, strnlen(data, size));
    const std::size_t at = first.find('@');
    if (at == std::string_view::npos || at == 0) {
        return 0;
    }
    const std::string_view action = first.substr(0, at);
    if (action == "add") {
        return DBT_DEVICEARRIVAL;
    }
    if (action == "remove") {
        return DBT_DEVICEREMOVECOMPLETE;
    }
    return DBT_DEVNODES_CHANGED;
}

std::vector<WPARAM> takeDeviceChangeEvents(HWND window)
{
    std::vector<WPARAM> events;
    Registrations& all = registrations();
    std::lock_guard<std::mutex> guard(all.lock);
    for (auto& [handle, registration] : all.byHandle) {
        if (registration.window != window || registration.socket < 0) {
            continue;
        }
        char buffer[8192];
        for (;;) {
            const ssize_t got = recv(registration.socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) {
                break;
            }
            if (WPARAM event = deviceChangeEventOf(buffer, static_cast<std::size_t>(got))) {
                events.push_back(event);
            }
        }
    }
    return events;
}

void releaseDeviceNotifications(HWND window)
{
    Registrations& all = registrations();
    std::lock_guard<std::mutex> guard(all.lock);
    for (auto& [handle, registration] : all.byHandle) {
        if (registration.window == window) {
            // The handle stays registered until UnregisterDeviceNotification.
            closeSocket(registration.socket);
            registration.socket = -1;
        }
    }
}

DeviceEventSocketOpener setDeviceEventSocketOpener(DeviceEventSocketOpener opener)
{
    Registrations& all = registrations();
    std::lock_guard<std::mutex> guard(all.lock);
    DeviceEventSocketOpener previous = all.opener;
    all.opener = opener;
    return previous;
}

} // namespace Tovra::Platform
