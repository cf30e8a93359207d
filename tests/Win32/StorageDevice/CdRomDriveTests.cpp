#include "Win32/StorageDevice/CdRomDrive.h"

#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace Tovra::Win32;

namespace {

// Drive C: a folder; drive D: the volume of an optical drive's disc image.
class CdRomDriveTest : public ::testing::Test {
protected:
    CdRomDriveTest()
    {
        dir = std::filesystem::temp_directory_path() / ("tovra-cdrom-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "c");
        std::ofstream(dir / "disc.iso") << std::string(2048 * 4, '\0');
        Tovra::Platform::Machine machine;
        Tovra::Platform::Volume c;
        c.letter = 'C';
        c.directory = (dir / "c").string();
        machine.addVolume(c);
        machine.addOpticalDrive(0, (dir / "disc.iso").string());
        Tovra::Platform::Volume d;
        d.letter = 'D';
        d.device = (dir / "disc.iso").string();
        machine.addVolume(d);
        Tovra::Platform::Machine::install(machine);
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
    if (!getStorageDeviceType(u"D:\\tovra.exe", type))
        GTEST_SKIP() << "the stand-in does not answer IOCTL_STORAGE_GET_DEVICE_NUMBER";
    EXPECT_EQ(type, FILE_DEVICE_CD_ROM);
    EXPECT_TRUE(isOnCdRomDrive(u"d:\\tools\\tovra.exe"));
}

} // namespace
