#include "Win32/Nt/NtNamespace.h"

#include "Platform/NtMachineFixture.h"

#include "Core/Exception.h"
#include "Platform/Machine.h"

#include <gtest/gtest.h>

namespace {

using Tovra::Win32::createSymbolicLink;
using Tovra::Win32::listDirectoryObjects;
using Tovra::Win32::NtHandle;
using Tovra::Win32::resolveDevicePath;

using DevicePathTest = NtTest::MachineFixture;

TEST_F(DevicePathTest, ResolvesDosDevicePathsToTheFinalObject)
{
    struct Case {
        const char16_t* path;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"\\\\.\\PhysicalDrive0", u"\\Device\\Harddisk0\\DR0"},
        {u"\\\\.\\C:", u"\\Device\\HarddiskVolume5"},
        {u"\\\\?\\Volume{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}", u"\\Device\\HarddiskVolume6"},
        // a chain: Partition0 -> DR0
        {u"\\Device\\Harddisk0\\Partition0", u"\\Device\\Harddisk0\\DR0"},
        // ArcName -> Partition1 -> HarddiskVolume1
        {u"\\ArcName\\multi(0)disk(0)rdisk(0)partition(1)", u"\\Device\\HarddiskVolume1"},
        // no link: unchanged, prefix kept
        {u"\\\\.\\PhysicalDrive9", u"\\\\.\\PhysicalDrive9"},
        {u"\\Device\\Harddisk0\\DR0", u"\\Device\\Harddisk0\\DR0"},
        {u"x\\\\.\\C:", u"x\\\\.\\C:"},   // the prefix only counts at the start
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveDevicePath(c.path), c.expected);
}

TEST_F(DevicePathTest, ListsDirectoryEntriesByPrefix)
{
    EXPECT_EQ(listDirectoryObjects(u"\\Device", u"HarddiskVolume"),
              (std::vector<std::u16string>{u"\\Device\\HarddiskVolume1", u"\\Device\\HarddiskVolume2",
                                           u"\\Device\\HarddiskVolume3", u"\\Device\\HarddiskVolume4",
                                           u"\\Device\\HarddiskVolume5", u"\\Device\\HarddiskVolume6"}));
    EXPECT_EQ(listDirectoryObjects(u"\\Device\\Harddisk1", u""),
              (std::vector<std::u16string>{u"\\Device\\Harddisk1\\DR1", u"\\Device\\Harddisk1\\Partition0",
                                           u"\\Device\\Harddisk1\\Partition1"}));
    EXPECT_EQ(listDirectoryObjects(u"\\ArcName", u"multi(0)disk(0)rdisk").size(), 6u);
    // The two described volumes, and a volume name for each of the four partitions.
    EXPECT_EQ(listDirectoryObjects(u"\\GLOBAL??", u"Volume{").size(), 6u);
    EXPECT_EQ(listDirectoryObjects(u"\\Device", u"harddiskvolume"), std::vector<std::u16string>{});   // exact case
    EXPECT_EQ(listDirectoryObjects(u"\\NoSuchDirectory", u""), std::vector<std::u16string>{});
}

TEST_F(DevicePathTest, CreatesTemporaryLinksForVolumes)
{
    {
        NtHandle link;
        ASSERT_TRUE(createSymbolicLink(u"\\??\\KqxVolume3", u"\\Device\\HarddiskVolume3", link));
        EXPECT_FALSE(link.empty());
        EXPECT_EQ(resolveDevicePath(u"\\\\.\\KqxVolume3"), u"\\Device\\HarddiskVolume3");

        // Already pointing there: true, nothing made, the handle untouched.
        NtHandle untouched;
        EXPECT_TRUE(createSymbolicLink(u"\\??\\KqxVolume3", u"\\Device\\HarddiskVolume3", untouched));
        EXPECT_TRUE(untouched.empty());
        // Taken by another target.
        NtHandle other;
        EXPECT_FALSE(createSymbolicLink(u"\\??\\KqxVolume3", u"\\Device\\HarddiskVolume1", other));
    }
    // The link went with its handle.
    EXPECT_EQ(resolveDevicePath(u"\\\\.\\KqxVolume3"), u"\\\\.\\KqxVolume3");

    NtHandle link;
    EXPECT_FALSE(createSymbolicLink(u"\\KqxVolume1", u"\\Device\\HarddiskVolume1", link));
    EXPECT_FALSE(createSymbolicLink(u"KqxVolume1", u"\\Device\\HarddiskVolume1", link));
    EXPECT_FALSE(createSymbolicLink(u"\\NoDirectory\\KqxVolume1", u"\\Device\\HarddiskVolume1", link));
    EXPECT_FALSE(createSymbolicLink(u"\\Device\\KqxVolume1", u"\\Device\\HarddiskVolume1", link));
    EXPECT_TRUE(link.empty());
}

TEST_F(DevicePathTest, RootDirectoriesInDriveOrder)
{
    EXPECT_EQ(Tovra::Win32::getRootDirectories(), (std::vector<std::string>{"C:\\", "D:\\"}));
    // A machine without drive letters has no roots; that is no failure.
    Tovra::Platform::Machine::install(Tovra::Platform::Machine());
    EXPECT_TRUE(Tovra::Win32::getRootDirectories().empty());
}

} // namespace
