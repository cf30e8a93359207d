#include "Hal/Restart/Restart.h"

#include "Core/Exception.h"
#include "Platform/Error.h"
#include "Platform/Library.h"
#include "Platform/Machine.h"
#include "Platform/NtNamespace.h"
#include "Platform/Process.h"
#include "Platform/Restart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tovra::Hal::attemptReboot;
using Tovra::Hal::shutdownSystem;

namespace {

std::vector<std::string> gCalls;
NTSTATUS gShutdownStatus = 0;
BOOL gInitiateResult = TRUE;

NTSTATUS fakeShutdown(SHUTDOWN_ACTION action)
{
    gCalls.push_back("NtShutdownSystem " + std::to_string(action));
    return gShutdownStatus;
}

BOOL fakeInitiate(LPSTR machine, LPSTR message, DWORD timeout, BOOL force, BOOL reboot, DWORD reason)
{
    gCalls.push_back("InitiateSystemShutdownExA " + std::string(machine ? "machine" : "local") + " " +
                     std::string(message ? "message" : "-") + " " + std::to_string(timeout) + " " +
                     std::to_string(force) + " " + std::to_string(reboot) + " " + std::to_string(reason));
    if (!gInitiateResult)
        SetLastError(ERROR_ACCESS_DENIED);
    return gInitiateResult;
}

Tovra::Platform::WindowsProfile profile(DWORD major, DWORD minor, DWORD platform, bool pe)
{
    Tovra::Platform::WindowsProfile windows;
    windows.majorVersion = major;
    windows.minorVersion = minor;
    windows.platformId = platform;
    windows.windowsPE = pe;
    return windows;
}

// The restart path with doubles for every means of restarting.
class RestartTest : public ::testing::Test {
protected:
    RestartTest()
    {
        gCalls.clear();
        gShutdownStatus = 0;
        gInitiateResult = TRUE;
        Tovra::Platform::reattachConsole();
        Tovra::Platform::setExitWindowsDouble([this](UINT flags, DWORD reason) {
            gCalls.push_back("ExitWindowsEx " + std::to_string(flags) + " " + std::to_string(reason) + " " +
                             (Tovra::Platform::isConsoleDetached() ? "detached" : "attached") + " " +
                             (Tovra::Platform::isPrivilegeEnabled("SeShutdownPrivilege") ? "privileged" : "plain"));
            if (!exitResult)
                SetLastError(ERROR_PRIVILEGE_NOT_HELD);
            return exitResult;
        });
        Tovra::Platform::LibraryExports ntdll;
        ntdll.byName["NtShutdownSystem"] = reinterpret_cast<FARPROC>(&fakeShutdown);
        Tovra::Platform::installLibrary("ntdll.dll", ntdll);
    }
    ~RestartTest() override
    {
        Tovra::Platform::setExitWindowsDouble({});
        Tovra::Platform::removeLibrary("ntdll.dll");
        if (advapi_ != nullptr)
            FreeLibrary(advapi_);
        Tovra::Platform::removeLibrary("advapi32.dll");
        Tovra::Platform::reattachConsole();
        Tovra::Platform::Machine::reset();
    }

    void useWindows(const Tovra::Platform::WindowsProfile& windows)
    {
        Tovra::Platform::Machine machine;
        machine.setWindows(windows);
        Tovra::Platform::Machine::install(machine);
    }

    // "advapi32.dll" with the entry, loaded by someone else before the restart.
    void loadAdvapi()
    {
        Tovra::Platform::LibraryExports advapi;
        advapi.byName["InitiateSystemShutdownExA"] = reinterpret_cast<FARPROC>(&fakeInitiate);
        Tovra::Platform::installLibrary("advapi32.dll", advapi);
        advapi_ = LoadLibraryA("advapi32.dll");
        ASSERT_NE(advapi_, nullptr);
    }

    BOOL exitResult = TRUE;
    HMODULE advapi_ = nullptr;
};

const std::string kExitReboot = "ExitWindowsEx 2 2147483648 detached privileged";

TEST_F(RestartTest, WindowsPEUsesTheNativeCallAndThenExitWindows)
{
    useWindows(profile(6, 1, 2, true));
    loadAdvapi();
    attemptReboot();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"NtShutdownSystem 1", kExitReboot}));
}

TEST_F(RestartTest, Windows2000AndLaterUseInitiateSystemShutdownWhenLoaded)
{
    useWindows(profile(10, 0, 2, false));
    loadAdvapi();
    attemptReboot();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"InitiateSystemShutdownExA local - 0 1 1 2147483648"}));
    EXPECT_TRUE(Tovra::Platform::isPrivilegeEnabled("SeShutdownPrivilege"));

    gCalls.clear();
    Tovra::Platform::reattachConsole();
    gInitiateResult = FALSE;
    try {
        attemptReboot();
        FAIL() << "a failed InitiateSystemShutdownExA must throw";
    } catch (const Tovra::Core::XRuntimeGeneric& e) {
        auto* error = dynamic_cast<const Tovra::Core::ErrorWin32*>(e.getError().get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getErrorCode(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(gCalls.size(), 1u) << "no other means is tried after a failure";
    EXPECT_TRUE(Tovra::Platform::isConsoleDetached());
}

TEST_F(RestartTest, WithoutTheLoadedLibraryOrOnOlderSystemsExitWindowsIsUsed)
{
    useWindows(profile(10, 0, 2, false));
    attemptReboot(); // "advapi32.dll" not loaded: it is never loaded here
    EXPECT_EQ(gCalls, std::vector<std::string>{kExitReboot});
    EXPECT_EQ(Tovra::Platform::libraryLoadCount("advapi32.dll"), 0);

    gCalls.clear();
    Tovra::Platform::reattachConsole();
    useWindows(profile(4, 10, 1, false)); // Windows 98: no privileges, no native call
    loadAdvapi();
    attemptReboot();
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].rfind("ExitWindowsEx 2 2147483648 detached", 0), 0u);
}

TEST_F(RestartTest, FailuresAreThrownWithTheirPayload)
{
    useWindows(profile(10, 0, 2, false));
    exitResult = FALSE;
    try {
        attemptReboot();
        FAIL() << "a failed ExitWindowsEx must throw";
    } catch (const Tovra::Core::XRuntimeGeneric& e) {
        auto* error = dynamic_cast<const Tovra::Core::ErrorWin32*>(e.getError().get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getErrorCode(), ERROR_PRIVILEGE_NOT_HELD);
    }

    useWindows(profile(6, 1, 2, true));
    gShutdownStatus = STATUS_PRIVILEGE_NOT_HELD;
    gCalls.clear();
    try {
        attemptReboot();
        FAIL() << "a failed native shutdown must throw";
    } catch (const Tovra::Core::XRuntimeGeneric& e) {
        auto* error = dynamic_cast<const Tovra::Core::ErrorNtStatus*>(e.getError().get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getStatus(), STATUS_PRIVILEGE_NOT_HELD);
    }
    EXPECT_EQ(gCalls, std::vector<std::string>{"NtShutdownSystem 1"});
}

TEST_F(RestartTest, ShutdownSystemActions)
{
    for (auto [action, native] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 0}, std::pair{0, 0}}) {
        gCalls.clear();
        EXPECT_EQ(shutdownSystem(action), nullptr);
        EXPECT_EQ(gCalls, std::vector<std::string>{"NtShutdownSystem " + std::to_string(native)});
    }
}

TEST(RestartAbsentTest, TheHostIsNeverRestarted)
{
    Tovra::Platform::reattachConsole();
    Tovra::Platform::Machine machine;
    Tovra::Platform::Machine::install(machine);
    EXPECT_THROW(attemptReboot(), Tovra::Core::XRuntimeGeneric);
    auto error = shutdownSystem(1);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(dynamic_cast<Tovra::Core::ErrorNtStatus&>(*error).getStatus(), STATUS_PRIVILEGE_NOT_HELD);
    Tovra::Platform::reattachConsole();
    Tovra::Platform::Machine::reset();
}

} // namespace
