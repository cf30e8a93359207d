#include "Platform/Error.h"
#include "Platform/Handle.h"
#include "Platform/Machine.h"
#include "Platform/Process.h"
#include "Platform/Registry.h"
#include "Platform/RegistryValues.h"
#include "Platform/Version.h"
#include "Platform/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

TEST(PrivilegeApiTest, LookupKnownAndUnknownNames)
{
    LUID luid{};
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeBackupPrivilege", &luid));
    EXPECT_EQ(luid.LowPart, 17u);
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, u"serestoreprivilege", &luid));
    EXPECT_EQ(luid.LowPart, 18u);
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &luid));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
    EXPECT_FALSE(LookupPrivilegeValueA("otherhost", "SeBackupPrivilege", &luid));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(PrivilegeApiTest, AdjustReturnsThePreviousStateAndRestores)
{
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES on{};
    on.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeBackupPrivilege", &on.Privileges[0].Luid));
    on.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    TOKEN_PRIVILEGES previous{};
    DWORD length = 0;
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &on, sizeof(previous), &previous, &length));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(Tovra::Platform::isPrivilegeEnabled("SeBackupPrivilege"));
    EXPECT_EQ(previous.PrivilegeCount, 1u);
    EXPECT_EQ(previous.Privileges[0].Attributes, 0u);

    // Enabling it again changes nothing: an empty previous state.
    TOKEN_PRIVILEGES again{};
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &on, sizeof(again), &again, &length));
    EXPECT_EQ(again.PrivilegeCount, 0u);

    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr));
    EXPECT_FALSE(Tovra::Platform::isPrivilegeEnabled("SeBackupPrivilege"));

    // No room for the previous state.
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &on, 4, &previous, &length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 16u);
    EXPECT_FALSE(Tovra::Platform::isPrivilegeEnabled("SeBackupPrivilege"));
    CloseHandle(token);
}

TEST(PrivilegeApiTest, MissingPrivilegeAndAccess)
{
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES on{};
    on.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &on.Privileges[0].Luid));
    on.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    Tovra::Platform::setPrivilegeHeld("SeDebugPrivilege", false);
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &on, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
    EXPECT_FALSE(Tovra::Platform::isPrivilegeEnabled("SeDebugPrivilege"));
    Tovra::Platform::setPrivilegeHeld("SeDebugPrivilege", true);
    CloseHandle(token);

    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &on, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(token);
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &on, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE other = nullptr;
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(0x1234), TOKEN_QUERY, &other));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ErrorModeApiTest, SetReturnsThePreviousMode)
{
    const UINT before = SetErrorMode(0x8001);
    EXPECT_EQ(GetErrorMode(), 0x8001u);
    EXPECT_EQ(SetErrorMode(before), 0x8001u);
    EXPECT_EQ(GetErrorMode(), before);
}

TEST(ModuleFileNameApiTest, ExecutablePathAndShortBuffers)
{
    char real[4096];
    const ssize_t n = ::readlink("/proc/self/exe", real, sizeof(real));
    ASSERT_GT(n, 0);
    char buffer[4096];
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof(buffer)), static_cast<DWORD>(n));
    EXPECT_EQ(std::string(buffer), std::string(real, static_cast<std::size_t>(n)));

    // Cut to size - 1 with a terminator, ERROR_INSUFFICIENT_BUFFER.
    char small[5];
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof(small)), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), std::string(real, 4));
    WCHAR wide[4096];
    EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 4096), static_cast<DWORD>(n));
    EXPECT_EQ(wide[0], u'/');
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x10), buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(VirtualMemoryApiTest, AllocateWholePagesAndRelease)
{
    auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, 1, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    const long page = ::sysconf(_SC_PAGESIZE);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % static_cast<std::uintptr_t>(page), 0u);
    // The whole page is committed and zero-filled.
    EXPECT_EQ(block[page - 1], 0);
    block[page - 1] = 7;
    EXPECT_FALSE(VirtualFree(block, 1, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);

    struct Case {
        SIZE_T size;
        DWORD type;
        DWORD protect;
        DWORD error;
    } refused[] = {
        {0, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {16, 0, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {16, MEM_COMMIT, 0x99, ERROR_INVALID_PARAMETER},
        {SIZE_MAX, MEM_COMMIT, PAGE_READWRITE, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(VirtualAlloc(nullptr, c.size, c.type, c.protect), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

class VersionApiTest : public ::testing::Test {
protected:
    void TearDown() override { Tovra::Platform::Machine::reset(); }
    void install(const Tovra::Platform::WindowsProfile& profile)
    {
        Tovra::Platform::Machine machine;
        machine.setWindows(profile);
        Tovra::Platform::Machine::install(machine);
    }
};

TEST_F(VersionApiTest, RecordsFromTheProfile)
{
    Tovra::Platform::WindowsProfile profile;
    profile.majorVersion = 5;
    profile.minorVersion = 1;
    profile.buildNumber = 2600;
    profile.servicePack = "Service Pack 3";
    profile.servicePackMajor = 3;
    profile.suiteMask = 0x0200;
    profile.productType = 1;
    install(profile);

    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof(ex);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 5u);
    EXPECT_EQ(ex.dwMinorVersion, 1u);
    EXPECT_EQ(ex.dwBuildNumber, 2600u);
    EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_STREQ(ex.szCSDVersion, "Service Pack 3");
    EXPECT_EQ(ex.wServicePackMajor, 3);
    EXPECT_EQ(ex.wSuiteMask, 0x0200);
    EXPECT_EQ(ex.wProductType, 1);

    // The basic record leaves what follows it alone.
    struct {
        OSVERSIONINFOA basic;
        unsigned char guard[8];
    } small{};
    std::memset(small.guard, 0xAB, sizeof(small.guard));
    small.basic.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    ASSERT_TRUE(GetVersionExA(&small.basic));
    EXPECT_EQ(small.guard[0], 0xAB);

    OSVERSIONINFOW wide{};
    wide.dwOSVersionInfoSize = sizeof(wide);
    ASSERT_TRUE(GetVersionExW(&wide));
    EXPECT_EQ(wide.szCSDVersion[0], u'S');

    OSVERSIONINFOA bad{};
    bad.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&bad));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(bad.dwMajorVersion, 0u);
}

TEST_F(VersionApiTest, TheExtendedRecordCameWithNt4ServicePack6)
{
    struct Case {
        DWORD platform, major;
        WORD servicePack;
        bool extended;
    } cases[] = {
        {2, 4, 5, false}, {2, 4, 6, true}, {2, 3, 9, false}, {2, 5, 0, true}, {1, 4, 0, false}, {0, 3, 0, false},
    };
    for (const Case& c : cases) {
        Tovra::Platform::WindowsProfile profile;
        profile.platformId = c.platform;
        profile.majorVersion = c.major;
        profile.servicePackMajor = c.servicePack;
        install(profile);
        OSVERSIONINFOEXA ex{};
        ex.dwOSVersionInfoSize = sizeof(ex);
        EXPECT_EQ(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)) != FALSE, c.extended) << c.major;
        if (!c.extended) {
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
            EXPECT_EQ(ex.dwMajorVersion, 0u);
        }
        OSVERSIONINFOA basic{};
        basic.dwOSVersionInfoSize = sizeof(basic);
        EXPECT_TRUE(GetVersionExA(&basic));
        EXPECT_EQ(basic.dwMajorVersion, c.major);
    }
}

TEST_F(VersionApiTest, ProductTypeInTheRegistry)
{
    struct Case {
        BYTE product;
        const char* value;
    } cases[] = {{1, "WinNT"}, {2, "LanmanNT"}, {3, "ServerNT"}};
    for (const Case& c : cases) {
        Tovra::Platform::WindowsProfile profile;
        profile.productType = c.product;
        install(profile);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                                KEY_QUERY_VALUE, &key),
                  ERROR_SUCCESS);
        DWORD type = 0;
        DWORD size = 0;
        // The size first, then too small a buffer, then the value.
        EXPECT_EQ(RegQueryValueExA(key, "ProductType", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(size, std::strlen(c.value) + 1);
        char text[16] = {};
        DWORD small = 3;
        EXPECT_EQ(RegQueryValueExA(key, "ProductType", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &small),
                  ERROR_MORE_DATA);
        EXPECT_EQ(small, size);
        DWORD room = sizeof text;
        EXPECT_EQ(RegQueryValueExA(key, "producttype", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &room),
                  ERROR_SUCCESS);
        EXPECT_STREQ(text, c.value);
        WCHAR wide[16] = {};
        room = sizeof wide;
        EXPECT_EQ(RegQueryValueExW(key, u"ProductType", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &room),
                  ERROR_SUCCESS);
        EXPECT_EQ(room, 2 * size);
        EXPECT_EQ(wide[0], static_cast<WCHAR>(c.value[0]));
        EXPECT_EQ(RegQueryValueExA(key, "Other", nullptr, nullptr, nullptr, &room), ERROR_FILE_NOT_FOUND);
        RegCloseKey(key);
        EXPECT_EQ(RegQueryValueExA(key, "ProductType", nullptr, nullptr, nullptr, &room), ERROR_INVALID_HANDLE);
    }
    Tovra::Platform::WindowsProfile nineX;
    nineX.platformId = 1;
    install(nineX);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                            KEY_QUERY_VALUE, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(VersionApiTest, MiniNtKeyExistsOnlyOnWindowsPE)
{
    for (bool pe : {false, true}) {
        SCOPED_TRACE(pe);
        Tovra::Platform::WindowsProfile profile;
        profile.windowsPE = pe;
        install(profile);
        HKEY key = nullptr;
        const LSTATUS status =
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\MiniNT", 0, KEY_READ, &key);
        EXPECT_EQ(status, static_cast<LSTATUS>(pe ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND));
        if (pe) {
            EXPECT_EQ(RegCloseKey(key), static_cast<LSTATUS>(ERROR_SUCCESS));
            EXPECT_EQ(RegCloseKey(key), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
        }
    }
    // Opened step by step, in any case.
    HKEY control = nullptr, mini = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"system\\currentcontrolset\\control", 0, KEY_READ, &control),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(RegOpenKeyExA(control, "MININT", 0, KEY_READ, &mini), static_cast<LSTATUS>(ERROR_SUCCESS));
    RegCloseKey(mini);
    RegCloseKey(control);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", 0, KEY_READ, &mini),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
}

} // namespace
