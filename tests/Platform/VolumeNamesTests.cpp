#include "NtMachineFixture.h"

#include "Platform/ComSupport.h"
#include "Platform/Error.h"
#include "Platform/ServiceControlWide.h"
#include "Platform/VolumeNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VolumeNamesTest = NtTest::MachineFixture;

TEST_F(VolumeNamesTest, DriveStringsListTheLettersInOrder)
{
    EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 9u);   // needed, with the final terminator
    char small[8];
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof small, small), 9u);
    char buffer[16];
    ASSERT_EQ(GetLogicalDriveStringsA(sizeof buffer, buffer), 8u);
    EXPECT_EQ(std::string(buffer, 9), std::string("C:\\\0D:\\\0\0", 9));
    WCHAR wide[16];
    ASSERT_EQ(GetLogicalDriveStringsW(16, wide), 8u);
    EXPECT_EQ(std::u16string(wide, 9), std::u16string(u"C:\\\0D:\\\0\0", 9));
}

TEST_F(VolumeNamesTest, DriveTypesAndVolumeNames)
{
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(u"d:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("E:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("C:\\dir\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeW(u"\\\\?\\Volume{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}\\"), DRIVE_FIXED);

    WCHAR path[260];
    struct Case {
        const char16_t* file;
        const char16_t* root;   // null: fails
    };
    const Case cases[] = {
        {u"C:\\images\\a.tov", u"C:\\"},
        {u"c:", u"C:\\"},
        {u"D:\\", u"D:\\"},
        {u"Q:\\", nullptr},
        {u"\\\\?\\Volume{11111111-2222-3333-4444-555555555555}\\x", u"\\\\?\\Volume{11111111-2222-3333-4444-555555555555}\\"},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        const BOOL ok = GetVolumePathNameW(c.file, path, 260);
        EXPECT_EQ(ok != FALSE, c.root != nullptr);
        if (c.root)
            EXPECT_EQ(std::u16string(path), c.root);
        else
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }

    ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(u"C:\\", path, 260));
    EXPECT_EQ(std::u16string(path), u"\\\\?\\Volume{11111111-2222-3333-4444-555555555555}\\");
    EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(u"C:", path, 260));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(u"E:\\", path, 260));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(u"C:\\", path, 10));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

struct FakeServiceManager : Tovra::Platform::ServiceControlManagerDouble {
    bool running = false;
    DWORD openManager(const std::string&, DWORD) override { return 0; }
    DWORD createService(const std::string&, const std::string&, DWORD, DWORD, const std::string&) override { return 5; }
    DWORD openService(const std::string& name, DWORD) override { return name == "VSS" ? 0u : 1060u; }
    DWORD startService(const std::string&) override
    {
        if (running)
            return ERROR_SERVICE_ALREADY_RUNNING_CODE;
        running = true;
        return 0;
    }
    DWORD controlService(const std::string&, DWORD control) override
    {
        if (!running)
            return ERROR_SERVICE_NOT_ACTIVE_CODE;
        if (control == SERVICE_CONTROL_STOP)
            running = false;
        return 0;
    }
    DWORD deleteService(const std::string&) override { return 5; }
};

TEST(ServiceControlWideTest, StartsQueriesAndStopsThroughTheManager)
{
    SetLastError(0);
    EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);   // no manager here
    EXPECT_NE(GetLastError(), 0u);

    auto manager = std::make_shared<FakeServiceManager>();
    Tovra::Platform::setServiceControlManagerDouble(manager);
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm, nullptr);
    EXPECT_EQ(OpenServiceW(scm, u"Other", SERVICE_START), nullptr);
    EXPECT_EQ(GetLastError(), 1060u);
    SC_HANDLE service = OpenServiceW(scm, u"VSS", SERVICE_START | SERVICE_QUERY_STATUS);
    ASSERT_NE(service, nullptr);

    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    SetLastError(1234);
    EXPECT_TRUE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), 0u);
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING_CODE);
    EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_FALSE(QueryServiceStatus(service, nullptr));
    EXPECT_TRUE(CloseServiceHandle(service));
    EXPECT_FALSE(QueryServiceStatus(service, &status));
    EXPECT_TRUE(CloseServiceHandle(scm));
    Tovra::Platform::setServiceControlManagerDouble(nullptr);
}

TEST(ComSupportTest, UuidTextIsLowerCaseWithoutBraces)
{
    const GUID guid{0xA1B2C3D4, 0x0E0F, 0x1A2B, {0xC3, 0xD4, 0x05, 0x06, 0x07, 0x08, 0x09, 0xFA}};
    WCHAR* text = nullptr;
    ASSERT_EQ(UuidToStringW(&guid, &text), 0);
    EXPECT_EQ(std::u16string(text), u"a1b2c3d4-0e0f-1a2b-c3d4-0506070809fa");
    RpcStringFreeW(&text);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 6, 2, nullptr, 0, nullptr), S_OK);
    CoTaskMemFree(CoTaskMemAlloc(16));
    CoTaskMemFree(nullptr);
}

} // namespace
