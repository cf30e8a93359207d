#include "Win32/StorageDevice/CdRomDrive.h"

#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace Tovra::Win32;

namespace {

// A machine description: drive C: a folder, drive D: the disc in optical
// drive 0, drive E: a whole disk, drive F: a volume on no drive.
class CdRomDriveTest : public ::testing::Test {
protected:
    CdRomDriveTest()
    {
        dir = std::filesystem::temp_directory_path() / ("tovra-cdrom-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "c");
        for (const char* name : {"disc.iso", "disk.img", "volume.img"})
            std::ofstream(dir / name) << std::string(2048 * 4, '\0');
        std::ofstream(dir / "machine.txt") << "cdrom 0 disc.iso\n"
                                              "disk 0 disk.img\n"
                                              "volume C: dir=c\n"
                                              "volume D: device=disc.iso\n"
                                              "volume E: device=disk.img\n"
                                              "volume F: device=volume.img\n";
        Tovra::Platform::Machine::install(Tovra::Platform::Machine::load((dir / "machine.txt").string()));
    }
    ~CdRomDriveTest() override
    {
        Tovra::Platform::Machine::reset();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
};

TEST_F(CdRomDriveTest, PathsWhoseDriveCannotBeAskedAreNotOnACdRom)
{
    std::uint32_t type = 77;
    EXPECT_FALSE(getStorageDeviceType(u"\\\\server\\share\\tovra.exe", type)) << "no colon: nothing opened";
    EXPECT_FALSE(getStorageDeviceType(u"Q:\\tovra.exe", type)) << "no such drive";
    EXPECT_EQ(type, 77u);
    EXPECT_FALSE(isOnCdRomDrive(u"\\\\server\\share\\tovra.exe"));
    EXPECT_FALSE(isOnCdRomDrive(u"Q:\\tovra.exe"));
    EXPECT_FALSE(isOnCdRomDrive(u"C:\\tovra.exe")) << "drive C: has no device";
}

TEST_F(CdRomDriveTest, TheDriveOfAnOpticalDiscIsACdRom)
{
    std::uint32_t type = 0;
    ASSERT_TRUE(getStorageDeviceType(u"D:\\tovra.exe", type));
    EXPECT_EQ(type, FILE_DEVICE_CD_ROM);
    EXPECT_TRUE(isOnCdRomDrive(u"d:\\tools\\tovra.exe"));
    EXPECT_TRUE(isOnCdRomDrive(u"D:"));

    ASSERT_TRUE(getStorageDeviceType(u"E:\\tovra.exe", type));
    EXPECT_EQ(type, FILE_DEVICE_DISK);
    EXPECT_FALSE(isOnCdRomDrive(u"E:\\tovra.exe")) << "a disk";
    type = 77;
    EXPECT_FALSE(getStorageDeviceType(u"F:\\tovra.exe", type)) << "a volume on no drive has no device number";
    EXPECT_EQ(type, 77u);
    EXPECT_FALSE(isOnCdRomDrive(u"F:\\tovra.exe"));
}

TEST_F(CdRomDriveTest, ADiscThatCannotBeOpenedForWritingIsNotOnACdRom)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens a read-only file for writing";
    std::filesystem::permissions(dir / "disc.iso", std::filesystem::perms::owner_read);
    EXPECT_FALSE(isOnCdRomDrive(u"D:\\tovra.exe"));
}

} // namespace
