#include "Platform/Error.h"
#include "Platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<UINT>& seen()
{
    static std::vector<UINT> log;
    return log;
}

LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    seen().push_back(message);
    return DefWindowProcA(window, message, wParam, lParam);
}

WNDCLASSA windowClass(LPCSTR name, WNDPROC proc = &procedure)
{
    WNDCLASSA result{};
    result.lpfnWndProc = proc;
    result.lpszClassName = name;
    return result;
}

TEST(WindowClasses, RegistrationAndItsErrors)
{
    const WNDCLASSA good = windowClass("WindowMessagesTestClass");
    ASSERT_NE(RegisterClassA(&good), 0);
    // Names compare without regard to case.
    const WNDCLASSA again = windowClass("windowmessagestestCLASS");
    EXPECT_EQ(RegisterClassA(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    const WNDCLASSA noProcedure = windowClass("NoProcedure", nullptr);
    EXPECT_EQ(RegisterClassA(&noProcedure), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HWND window = CreateWindowExA(0, "WINDOWMESSAGESTESTCLASS", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    EXPECT_FALSE(UnregisterClassA("WindowMessagesTestClass", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(UnregisterClassA("WindowMessagesTestClass", nullptr));
    EXPECT_FALSE(UnregisterClassA("WindowMessagesTestClass", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

class WindowTest : public ::testing::Test {
protected:
    WindowTest()
    {
        seen().clear();
        const WNDCLASSA cls = windowClass("WindowTimerTestClass");
        RegisterClassA(&cls);
        window = CreateWindowExA(0, "WindowTimerTestClass", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr);
    }
    ~WindowTest() override
    {
        DestroyWindow(window);
        UnregisterClassA("WindowTimerTestClass", nullptr);
    }

    HWND window = nullptr;
};

TEST_F(WindowTest, TimerIdsAndTheirErrors)
{
    EXPECT_EQ(SetTimer(window, 0, 1000, nullptr), 1u);
    EXPECT_EQ(SetTimer(window, 7, 1000, nullptr), 7u);
    EXPECT_EQ(SetTimer(nullptr, 7, 1000, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(0x1234), 7, 1000, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // The timer set with id 0 is stopped by the id SetTimer gave back.
    EXPECT_TRUE(KillTimer(window, 1));
    EXPECT_FALSE(KillTimer(window, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(KillTimer(window, 7));
}

TEST_F(WindowTest, DueTimerComesThroughThePump)
{
    ASSERT_NE(SetTimer(window, 5, 0, nullptr), 0u);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.wParam, 5u);
    EXPECT_EQ(DispatchMessageA(&message), 0);
    EXPECT_EQ(seen(), std::vector<UINT>{WM_TIMER});
    // A message filter that excludes it leaves it alone.
    EXPECT_FALSE(PeekMessageA(&message, window, WM_DEVICECHANGE, WM_DEVICECHANGE, PM_REMOVE));

    // A destroyed window's timers go with it.
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(KillTimer(window, 5));
    window = nullptr;
}

TEST_F(WindowTest, LongPeriodIsNotDueAtOnce)
{
    ASSERT_NE(SetTimer(window, 3, 60000, nullptr), 0u);
    MSG message;
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
}

} // namespace
