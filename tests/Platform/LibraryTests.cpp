#include "Platform/Library.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Heap.h"
#include "Platform/VolumeEnumeration.h"
#include "Platform/VolumeNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

using Tovra::Platform::LibraryExports;

int answerSeven()
{
    return 7;
}

FARPROC sevenProc()
{
    return reinterpret_cast<FARPROC>(&answerSeven);
}

class LibraryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Tovra::Platform::removeLibrary("testlib.dll");
        Tovra::Platform::removeLibrary("ntdll.dll");
    }
};

TEST_F(LibraryTest, UnknownLibrariesAreNotFound)
{
    for (const char* name : {"vssapi.dll", "faultrep", "user32", "C:\\Windows\\System32\\wnaspi32.dll", ""}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), *name ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER) << name;
    }
    EXPECT_EQ(LoadLibraryW(u"VSSAPI.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(GetModuleHandleA("vssapi.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(LibraryTest, TestDoubleLoadsByNameOrdinalAndCountsItsLoads)
{
    LibraryExports exports;
    exports.byName["Seven"] = sevenProc();
    exports.byOrdinal[13] = sevenProc();
    Tovra::Platform::installLibrary("TestLib.dll", exports);

    EXPECT_EQ(GetModuleHandleA("testlib"), nullptr);   // not loaded yet
    HMODULE first = LoadLibraryA("TESTLIB");
    HMODULE second = LoadLibraryW(u"C:\\somewhere\\testlib.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Tovra::Platform::libraryLoadCount("testlib.dll"), 2);
    EXPECT_EQ(GetModuleHandleA("testlib.dll"), first);

    EXPECT_EQ(GetProcAddress(first, "Seven"), sevenProc());
    EXPECT_EQ(GetProcAddress(first, MAKEINTRESOURCEA(13)), sevenProc());
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(first, "seven"), nullptr);   // names are case-sensitive
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(first, MAKEINTRESOURCEA(12)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(Tovra::Platform::libraryLoadCount("testlib.dll"), 0);
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(first));   // freed once too often
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetModuleHandleA("testlib.dll"), nullptr);

    int bogus = 0;
    EXPECT_EQ(GetProcAddress(static_cast<HMODULE>(&bogus), "Seven"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(LibraryTest, BuiltInNtdllIsAlwaysLoadedAndADoubleOverridesSingleEntries)
{
    HMODULE ntdll = GetModuleHandleA("NTDLL.DLL");
    ASSERT_NE(ntdll, nullptr);
    EXPECT_EQ(LoadLibraryA("ntdll.dll"), ntdll);
    EXPECT_TRUE(FreeLibrary(ntdll));
    EXPECT_TRUE(FreeLibrary(ntdll));   // never unloaded
    EXPECT_EQ(GetModuleHandleA("ntdll"), ntdll);
    FARPROC close = GetProcAddress(ntdll, "NtClose");
    ASSERT_NE(close, nullptr);

    LibraryExports exports;
    exports.byName["NtShutdownSystem"] = sevenProc();
    Tovra::Platform::installLibrary("ntdll.dll", exports);
    EXPECT_EQ(GetProcAddress(ntdll, "NtShutdownSystem"), sevenProc());
    EXPECT_EQ(GetProcAddress(ntdll, "NtClose"), close);
    Tovra::Platform::removeLibrary("ntdll.dll");
    EXPECT_NE(GetProcAddress(ntdll, "NtShutdownSystem"), sevenProc());
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleW(nullptr));
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
}

TEST_F(LibraryTest, BuiltInKernel32ExportsTheCallsLookedUpAtRunTime)
{
    HMODULE kernel32 = GetModuleHandleA("Kernel32.DLL");
    ASSERT_NE(kernel32, nullptr);
    EXPECT_EQ(GetModuleHandleA("kernel32"), kernel32);
    EXPECT_NE(kernel32, GetModuleHandleA("ntdll.dll"));
    const std::pair<const char*, FARPROC> exports[] = {
        {"CancelIo", reinterpret_cast<FARPROC>(&CancelIo)},
        {"GlobalMemoryStatusEx", reinterpret_cast<FARPROC>(&GlobalMemoryStatusEx)},
        {"GetVolumeNameForVolumeMountPointW", reinterpret_cast<FARPROC>(&GetVolumeNameForVolumeMountPointW)},
        {"FindFirstVolumeW", reinterpret_cast<FARPROC>(&FindFirstVolumeW)},
        {"FindNextVolumeW", reinterpret_cast<FARPROC>(&FindNextVolumeW)},
        {"FindVolumeClose", reinterpret_cast<FARPROC>(&FindVolumeClose)},
        {"GetVolumePathNamesForVolumeNameW", reinterpret_cast<FARPROC>(&GetVolumePathNamesForVolumeNameW)},
    };
    for (const auto& [name, function] : exports)
        EXPECT_EQ(GetProcAddress(kernel32, name), function) << name;
    // Names are exact, and what the stand-in does not serve is not found.
    for (const char* name : {"cancelio", "GlobalMemoryStatusExA", "NtClose"}) {
        EXPECT_EQ(GetProcAddress(kernel32, name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
}

TEST_F(LibraryTest, FormatMessageFromAModuleTable)
{
    LibraryExports exports;
    exports.messages[0x42] = "Disk %1 is %2.%n";
    Tovra::Platform::installLibrary("testlib.dll", exports);
    HMODULE module = LoadLibraryA("testlib.dll");
    ASSERT_NE(module, nullptr);

    char text[64];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, 0x42, 0x0409, text,
                             sizeof text, nullptr),
              16u);
    EXPECT_STREQ(text, "Disk %1 is %2.%n");

    const char* arguments[] = {"0", "full"};
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, 0x42, 0, text,
                             sizeof text, reinterpret_cast<void*>(arguments)),
              17u);
    EXPECT_STREQ(text, "Disk 0 is full.\r\n");

    struct Case {
        DWORD flags;
        DWORD id;
        DWORD language;
        DWORD size;
        DWORD error;
    };
    const DWORD fromModule = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
    const Case failures[] = {
        {fromModule, 0x43, 0, 64, ERROR_MR_MID_NOT_FOUND},
        {fromModule, 0x42, 0x0407, 64, ERROR_RESOURCE_LANG_NOT_FOUND},
        {fromModule, 0x42, 0, 16, ERROR_INSUFFICIENT_BUFFER},   // no room for the terminator
        {FORMAT_MESSAGE_FROM_HMODULE, 0x42, 0, 64, ERROR_INVALID_PARAMETER},   // inserts without arguments
        {FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0x12345, 0, 64, ERROR_MR_MID_NOT_FOUND},
        {FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, ERROR_DISK_FULL, 0x0407, 64,
         ERROR_RESOURCE_LANG_NOT_FOUND},
        {fromModule | FORMAT_MESSAGE_ALLOCATE_BUFFER, 0x42, 0, 64, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : failures) {
        SetLastError(0);
        EXPECT_EQ(FormatMessageA(c.flags, c.flags & FORMAT_MESSAGE_FROM_HMODULE ? module : nullptr, c.id, c.language,
                                 text, c.size, nullptr),
                  0u);
        EXPECT_EQ(GetLastError(), c.error) << std::hex << c.id;
    }

    // The system's own texts of the codes this machine reports.
    const std::pair<DWORD, const char*> system[] = {
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
        {ERROR_DEV_NOT_EXIST, "The specified network resource or device is no longer available.\r\n"},
    };
    for (const auto& [code, expected] : system) {
        char line[128];
        EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0x0409,
                                 line, sizeof line, nullptr),
                  std::strlen(expected));
        EXPECT_STREQ(line, expected);
    }

    WCHAR wide[64];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, u"abc", 0, 0, wide, 64, nullptr),
              3u);
    EXPECT_EQ(std::u16string(wide), u"abc");
    FreeLibrary(module);
}

} // namespace
