#include "Platform/DeviceEventSupport.h"
#include "Platform/DeviceNotification.h"
#include "Platform/Error.h"
#include "Platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

std::vector<std::pair<UINT, WPARAM>>& received()
{
    static std::vector<std::pair<UINT, WPARAM>> log;
    return log;
}

LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    received().emplace_back(message, wParam);
    return 42;
}

int refuse()
{
    errno = EPERM;
    return -1;
}


DEV_BROADCAST_DEVICEINTERFACE_A interfaceFilter()
{
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    return filter;
}

// A window of its own class for each test.
class NotificationTest : public ::testing::Test {
protected:
    NotificationTest()
    {
        received().clear();
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &recordingProcedure;
        windowClass.lpszClassName = kClass;
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, kClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    ~NotificationTest() override
    {
        DestroyWindow(window);
        UnregisterClassA(kClass, nullptr);
        Tovra::Platform::setDeviceEventSocketOpener(nullptr);
        if (Tovra::Testing::deviceEventSender() >= 0) {
            close(Tovra::Testing::deviceEventSender());
            Tovra::Testing::deviceEventSender() = -1;
        }
    }

    int pump()
    {
        int count = 0;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            EXPECT_EQ(DispatchMessageA(&message), 42);
            ++count;
        }
        return count;
    }

    static constexpr const char* kClass = "NotificationTestWindow";
    HWND window = nullptr;
};

TEST(DeviceChangeEvents, KernelMessagesGiveTheirEventType)
{
    struct Case {
        std::string message;
        WPARAM expected;
    };
    const Case cases[] = {
        {Tovra::Testing::deviceEventMessage({"add@/devices/virtual/block/loop0", "ACTION=add"}), DBT_DEVICEARRIVAL},
        {Tovra::Testing::deviceEventMessage({"remove@/devices/pci0000:00/usb1/1-1", "ACTION=remove"}), DBT_DEVICEREMOVECOMPLETE},
        {Tovra::Testing::deviceEventMessage({"change@/devices/virtual/block/loop0", "ACTION=change"}), DBT_DEVNODES_CHANGED},
        {Tovra::Testing::deviceEventMessage({"bind@/devices/pci0000:00/usb1/1-1:1.0"}), DBT_DEVNODES_CHANGED},
        {"add@/devices/x", DBT_DEVICEARRIVAL}, // no terminating NUL
        {Tovra::Testing::deviceEventMessage({"libudev", "payload"}), 0},
        {Tovra::Testing::deviceEventMessage({"@/devices/x"}), 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Tovra::Platform::deviceChangeEventOf(c.message.data(), c.message.size()), c.expected);
    }
    EXPECT_EQ(Tovra::Platform::deviceChangeEventOf(nullptr, 5), 0u);
}

TEST_F(NotificationTest, BadRegistrationsAreRefused)
{
    auto filter = interfaceFilter();
    auto shortFilter = interfaceFilter();
    shortFilter.dbcc_size = 8;
    auto shortInterface = interfaceFilter();
    shortInterface.dbcc_size = 20;
    struct Case {
        const char* label;
        HANDLE recipient;
        LPVOID filter;
        DWORD flags;
        DWORD error;
    };
    const Case cases[] = {
        {"no filter", window, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"short header", window, &shortFilter, 0, ERROR_INVALID_PARAMETER},
        {"short interface filter", window, &shortInterface, 0, ERROR_INVALID_PARAMETER},
        {"service recipient", window, &filter, DEVICE_NOTIFY_SERVICE_HANDLE, ERROR_INVALID_PARAMETER},
        {"no window", nullptr, &filter, 0, ERROR_INVALID_WINDOW_HANDLE},
        {"unknown window", reinterpret_cast<HANDLE>(0x1234), &filter, 0, ERROR_INVALID_WINDOW_HANDLE},
    };
    Tovra::Platform::setDeviceEventSocketOpener(&Tovra::Testing::openDeviceEventPair);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(0);
        EXPECT_EQ(RegisterDeviceNotificationA(c.recipient, c.filter, c.flags), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(UnregisterDeviceNotification(reinterpret_cast<HDEVNOTIFY>(0x99)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(NotificationTest, SocketThatCannotBeOpenedGivesItsError)
{
    Tovra::Platform::setDeviceEventSocketOpener(&refuse);
    auto filter = interfaceFilter();
    EXPECT_EQ(RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(NotificationTest, EventsArriveAsDeviceChangeMessagesInOrder)
{
    Tovra::Platform::setDeviceEventSocketOpener(&Tovra::Testing::openDeviceEventPair);
    auto filter = interfaceFilter();
    HDEVNOTIFY notification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    ASSERT_NE(notification, nullptr);
    EXPECT_EQ(pump(), 0);

    for (const std::string& message : {Tovra::Testing::deviceEventMessage({"add@/devices/a"}), Tovra::Testing::deviceEventMessage({"libudev"}),
                                       Tovra::Testing::deviceEventMessage({"remove@/devices/a"}), Tovra::Testing::deviceEventMessage({"move@/devices/b"})}) {
        ASSERT_EQ(send(Tovra::Testing::deviceEventSender(), message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    }
    // Peeking leaves the message pending; another window's filter sees none.
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_DEVICECHANGE);
    EXPECT_EQ(message.hwnd, window);
    EXPECT_FALSE(PeekMessageA(&message, reinterpret_cast<HWND>(0x1234), 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(PeekMessageA(&message, window, WM_TIMER, WM_TIMER, PM_NOREMOVE));

    EXPECT_EQ(pump(), 3);
    const std::vector<std::pair<UINT, WPARAM>> expected = {{WM_DEVICECHANGE, DBT_DEVICEARRIVAL},
                                                          {WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE},
                                                          {WM_DEVICECHANGE, DBT_DEVNODES_CHANGED}};
    EXPECT_EQ(received(), expected);

    // After unregistering, events are no longer read.
    EXPECT_TRUE(UnregisterDeviceNotification(notification));
    EXPECT_FALSE(UnregisterDeviceNotification(notification));
    EXPECT_EQ(pump(), 0);
}

TEST_F(NotificationTest, DestroyedWindowEndsItsNotifications)
{
    Tovra::Platform::setDeviceEventSocketOpener(&Tovra::Testing::openDeviceEventPair);
    auto filter = interfaceFilter();
    HDEVNOTIFY notification = RegisterDeviceNotificationA(window, &filter, 0);
    ASSERT_NE(notification, nullptr);
    const int sender = Tovra::Testing::deviceEventSender();
    ASSERT_TRUE(DestroyWindow(window));
    // The socket is closed: the far end can no longer send.
    const std::string message = Tovra::Testing::deviceEventMessage({"add@/devices/a"});
    EXPECT_LT(send(sender, message.data(), message.size(), MSG_NOSIGNAL), 0);
    EXPECT_EQ(pump(), 0);
    EXPECT_TRUE(UnregisterDeviceNotification(notification));
    window = nullptr;
}

TEST_F(NotificationTest, KernelSocketOpensOrGivesAWindowsError)
{
    auto filter = interfaceFilter();
    HDEVNOTIFY notification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    if (notification == nullptr) {
        // A sandbox without netlink access.
        EXPECT_NE(GetLastError(), ERROR_SUCCESS);
        GTEST_SKIP() << "no kernel device event socket here, error " << GetLastError();
    }
    // Nothing is waiting that a pump would block on.
    pump();
    EXPECT_TRUE(UnregisterDeviceNotification(notification));
}

} // namespace
