#include "Platform/ChildProcess.h"
#include "Platform/Com.h"
#include "Platform/Error.h"
#include "Platform/Event.h"
#include "Platform/ExecutableFiles.h"
#include "Platform/Machine.h"
#include "Platform/Restart.h"
#include "Platform/ServiceControl.h"
#include "Platform/Uuid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ComStandInTest, InitialisationCountsPerThreadAndModes)
{
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(Tovra::Platform::comInitialisationCount(), 2);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);

    BSTR text = SysAllocString(u"Duziz32");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 7u);
    EXPECT_EQ(std::u16string(text), u"Duziz32");
    SysFreeString(text);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(UuidStandInTest, RandomVersionFourIdentifiers)
{
    GUID a{};
    GUID b{};
    ASSERT_EQ(UuidCreate(&a), RPC_S_OK);
    ASSERT_EQ(UuidCreate(&b), RPC_S_OK);
    EXPECT_FALSE(IsEqualGUID(a, b));
    EXPECT_EQ(a.Data3 & 0xF000, 0x4000);
    EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
}

TEST(AbsentServicesStandInTest, NoRestartAndNoServiceControlManager)
{
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_FLAG_PLANNED));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_FALSE(CloseServiceHandle(reinterpret_cast<SC_HANDLE>(0x1234)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ExecutableFilesStandInTest, FullPathNames)
{
    Tovra::Platform::Machine::install(Tovra::Platform::Machine());
    struct Case {
        const char* name;
        const char* full;
    };
    const Case cases[] = {
        {"C:\\a\\b\\..\\c.sys", "C:\\a\\c.sys"},
        {"c:/a/./b/", "C:\\a\\b\\"},
        {"D:\\..\\..\\x", "D:\\x"},
        {"C:", "C:\\"},
        {"\\\\server\\share\\dir\\..\\f.sys", "\\\\server\\share\\f.sys"},
    };
    for (const Case& c : cases) {
        char buffer[64] = {};
        const DWORD needed = GetFullPathNameA(c.name, 0, nullptr, nullptr);
        EXPECT_EQ(needed, std::string(c.full).size() + 1) << c.name;
        EXPECT_EQ(GetFullPathNameA(c.name, sizeof buffer, buffer, nullptr), needed - 1) << c.name;
        EXPECT_STREQ(buffer, c.full);
    }
    char small[4];
    EXPECT_EQ(GetFullPathNameA("C:\\abc", sizeof small, small, nullptr), 7u);
    EXPECT_EQ(GetFullPathNameA("", 10, small, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    DWORD type = 0;
    EXPECT_FALSE(GetBinaryTypeA("C:\\missing.exe", &type));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    Tovra::Platform::Machine::reset();
}

TEST(EnvironmentStandInTest, NamesWithoutCaseAndBufferSizes)
{
    ::setenv("TovraStandInVar", "C:\\Windows", 1);
    WCHAR buffer[32];
    EXPECT_EQ(GetEnvironmentVariableW(u"TOVRASTANDINVAR", buffer, 32), 10u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Windows");
    EXPECT_EQ(GetEnvironmentVariableW(u"tovrastandinvar", buffer, 10), 11u) << "too small: the size needed";
    ::unsetenv("TovraStandInVar");
    EXPECT_EQ(GetEnvironmentVariableW(u"TovraStandInVar", buffer, 32), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST(ChildProcessStandInTest, ProcessHandlesAndMissingPrograms)
{
    std::u16string line = u"/no/such/tovra-program";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(0x7777), &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    std::u16string exit3 = u"/bin/sh -c \"exit 3\"";
    ASSERT_TRUE(CreateProcessW(nullptr, exit3.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    CloseHandle(info.hThread);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_FALSE(TerminateProcess(info.hProcess, 0)) << "it has ended already";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(info.hProcess);
}

} // namespace
