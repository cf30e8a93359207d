#include "Win32/Nt/NtDll.h"

#include "Core/Exception.h"
#include "Platform/Library.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

int g_overrideCalls = 0;

NTSTATUS countingClose(HANDLE)
{
    ++g_overrideCalls;
    return static_cast<NTSTATUS>(0xC0000001);
}

class NtDllTest : public ::testing::Test {
protected:
    void SetUp() override { Tovra::Win32::NtDllTesting::reset(); }
    void TearDown() override
    {
        Tovra::Platform::removeLibrary("ntdll.dll");
        Tovra::Win32::NtDllTesting::reset();
    }
};

TEST_F(NtDllTest, TheTableIsLoadedOnceOnFirstUse)
{
    EXPECT_FALSE(Tovra::Win32::NtDllTesting::isLoaded());
    EXPECT_EQ(Tovra::Win32::NtClose(reinterpret_cast<HANDLE>(0x9999)), STATUS_INVALID_HANDLE);
    EXPECT_TRUE(Tovra::Win32::NtDllTesting::isLoaded());

    // A later change of the library is not looked up again.
    Tovra::Platform::LibraryExports exports;
    exports.byName["NtClose"] = reinterpret_cast<FARPROC>(&countingClose);
    Tovra::Platform::installLibrary("ntdll.dll", exports);
    Tovra::Win32::NtClose(reinterpret_cast<HANDLE>(0x9999));
    EXPECT_EQ(g_overrideCalls, 0);

    Tovra::Win32::NtDllTesting::reset();
    EXPECT_EQ(Tovra::Win32::NtClose(nullptr), static_cast<NTSTATUS>(0xC0000001));
    EXPECT_EQ(g_overrideCalls, 1);
}

TEST_F(NtDllTest, ForwardersReachTheEntryPoints)
{
    UNICODE_STRING text;
    Tovra::Win32::RtlInitUnicodeString(&text, u"\\Device");
    EXPECT_EQ(text.Length, 14);
    EXPECT_EQ(Tovra::Win32::NtReadFile(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
              STATUS_NOT_IMPLEMENTED);
    UNICODE_STRING guidText;
    ASSERT_EQ(Tovra::Win32::RtlStringFromGUID(GUID{}, &guidText), STATUS_SUCCESS);
    EXPECT_EQ(guidText.Length, 76);
    Tovra::Win32::RtlFreeUnicodeString(&guidText);
}

TEST(NtStatusToWin32ErrorTest, MapsByTheFirstMatchingPair)
{
    struct Case {
        std::uint32_t status, error;
    };
    const Case cases[] = {
        {0, 0},
        {0x12345678u, 31},
        {0xC0000005u, 998},
        {0x80000002u, 998},
        {0xC00000BBu, 50},
        {0xC0000022u, 5},
        {0xC0000034u, 2},
        {0xC0000203u, 59},
        {0xC0000253u, 1359},   // listed twice: the first pair wins
        {0xC0000241u, 1236},
        // Disks and files.
        {0xC00000A3u, 21},
        {0xC0000013u, 21},
        {0xC000007Fu, 112},
        {0xC0000185u, 1117},
        {0xC000003Eu, 23},
        {0xC0000015u, 27},
        {0xC0000120u, 995},
        {0xC00000A2u, 19},
        {0xC0000043u, 32},
        {0xC0000102u, 1392},
        {0xC0000032u, 1393},
        {0xC000014Fu, 1005},
        {0xC0000178u, 1112},
        {0xC000026Eu, 21},
        {0x8000001Cu, 1110},
        {0x80000006u, 18},
        {0xC0000904u, 223},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tovra::Win32::ntStatusToWin32Error(c.status), c.error) << std::hex << c.status;
}

// Every status the stand-in's native calls answer has its own Win32 code.
TEST(NtStatusToWin32ErrorTest, StatusesOfTheNativeCalls)
{
    struct Case {
        NTSTATUS status;
        std::uint32_t error;
    } cases[] = {
        {static_cast<NTSTATUS>(0x00000103), 997},   // pending
        {STATUS_MORE_ENTRIES, 234},
        {STATUS_NO_MORE_ENTRIES, 259},
        {STATUS_NOT_IMPLEMENTED, 1},
        {STATUS_INFO_LENGTH_MISMATCH, 24},
        {STATUS_INVALID_HANDLE, 6},
        {STATUS_INVALID_PARAMETER, 87},
        {STATUS_ACCESS_DENIED, 5},
        {STATUS_BUFFER_TOO_SMALL, 122},
        {STATUS_OBJECT_TYPE_MISMATCH, 6},
        {STATUS_OBJECT_NAME_INVALID, 123},
        {STATUS_OBJECT_NAME_NOT_FOUND, 2},
        {STATUS_OBJECT_NAME_COLLISION, 183},
        {STATUS_OBJECT_PATH_NOT_FOUND, 3},
        {STATUS_OBJECT_PATH_SYNTAX_BAD, 161},
        {STATUS_PRIVILEGE_NOT_HELD, 1314},
        {STATUS_REPARSE_POINT_NOT_RESOLVED, 4391},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tovra::Win32::ntStatusToWin32Error(static_cast<std::uint32_t>(c.status)), c.error)
            << std::hex << static_cast<std::uint32_t>(c.status);
}

TEST(ErrorNtStatusTest, TextHasTheStatusAndTheSystemText)
{
    auto text = [](std::uint32_t status) {
        std::ostringstream out;
        std::make_shared<Tovra::Win32::ErrorNtStatus>(static_cast<std::int32_t>(status))->write(out);
        return out.str();
    };
    EXPECT_EQ(text(0xC0000022u),
              "NtStatus error: (0xc0000022)\n{Access Denied}\r\nThe process has not been granted access to the "
              "object.\r\n\n");
    EXPECT_EQ(text(0), "NtStatus error: (0x00000000)\n");
    EXPECT_EQ(text(0xC0ABCDEFu), "NtStatus error: (0xc0abcdef)\n");
}

TEST(ErrorNtStatusTest, DispatchReachesOnlyTheGenericHandler)
{
    struct Dispatcher : Tovra::Core::ErrorDispatcher {
        int generic = 0, win32 = 0;
        bool handleGenericError(const Tovra::Core::GenericError&) override { return ++generic, true; }
        bool handleErrorWin32(const Tovra::Core::ErrorWin32&) override { return ++win32, true; }
    } dispatcher;
    EXPECT_TRUE(Tovra::Win32::ErrorNtStatus(static_cast<std::int32_t>(0xC0000005u)).accept(dispatcher));
    EXPECT_EQ(dispatcher.generic, 1);
    EXPECT_EQ(dispatcher.win32, 0);
}

} // namespace
