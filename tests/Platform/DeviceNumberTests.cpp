#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Machine.h"
#include "Platform/DiskTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using Tovra::Platform::Machine;

namespace {

// A machine description with two disks, two optical drives, a tape drive and
// volumes on a disc, on a whole disk, on a file of its own and on a folder.
class DeviceNumberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-devnum-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        for (const char* name : {"disk0.img", "disk3.img", "tools.iso", "setup.iso", "tape.bin", "part.img"})
            std::ofstream(dir_ + "/" + name, std::ios::binary) << std::string(64 * 1024, '\0');
        const std::string description = dir_ + "/machine.txt";
        std::ofstream(description) << "disk 0 disk0.img\n"
                                      "disk 3 disk3.img\n"
                                      "cdrom 0 tools.iso\n"
                                      "cdrom 2 setup.iso\n"
                                      "tape 1 tape.bin\n"
                                      "volume C: dir=.\n"
                                      "volume D: device=setup.iso\n"
                                      "volume E: device=disk3.img\n"
                                      "volume F: device=part.img\n";
        Machine::install(Machine::load(description));
    }
    void TearDown() override
    {
        Machine::reset();
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }

    std::string dir_;
};

TEST_F(DeviceNumberTest, EachDeviceAnswersWithItsDrive)
{
    constexpr DWORD kNone = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        DWORD type, number, partition;
    } cases[] = {
        {"\\\\.\\PhysicalDrive0", FILE_DEVICE_DISK, 0, 0},
        {"\\\\.\\PhysicalDrive3", FILE_DEVICE_DISK, 3, 0},
        {"\\\\.\\CdRom0", FILE_DEVICE_CD_ROM, 0, kNone},
        {"\\\\.\\CdRom2", FILE_DEVICE_CD_ROM, 2, kNone},
        {"\\\\.\\Tape1", FILE_DEVICE_TAPE, 1, kNone},
        {"\\\\.\\D:", FILE_DEVICE_CD_ROM, 2, kNone},   // the disc in optical drive 2
        {"\\\\.\\e:", FILE_DEVICE_DISK, 3, 0},         // disk 3 without a partition table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h = CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        STORAGE_DEVICE_NUMBER number{77, 77, 77};
        DWORD returned = 0;
        OVERLAPPED ov{};
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                                    &returned, &ov))
            << GetLastError();
        EXPECT_EQ(returned, 12u);
        EXPECT_EQ(number.DeviceType, c.type);
        EXPECT_EQ(number.DeviceNumber, c.number);
        EXPECT_EQ(number.PartitionNumber, c.partition);
        DWORD got = 0;
        EXPECT_TRUE(GetOverlappedResult(h, &ov, &got, FALSE));
        EXPECT_EQ(got, 12u);
        CloseHandle(h);
    }
}

TEST_F(DeviceNumberTest, FilesVolumesOnNoDriveAndShortBuffersFail)
{
    std::ofstream(dir_ + "/file.bin") << "x";
    struct Case {
        const char* name;
        DWORD size;
        DWORD error;
    } cases[] = {
        {"\\\\.\\F:", 12, ERROR_INVALID_FUNCTION},   // a volume that is on no drive of the machine
        {"C:\\file.bin", 12, ERROR_INVALID_FUNCTION},
        {"\\\\.\\CdRom0", 11, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h = CreateFileA(c.name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        STORAGE_DEVICE_NUMBER number{};
        DWORD returned = 99;
        EXPECT_FALSE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, c.size, &returned,
                                     nullptr));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(returned, 0u);
        CloseHandle(h);
    }
}

using DiskTest::firstLine;

TEST_F(DeviceNumberTest, APartitionOfADiskBlockDeviceAnswersItsDiskAndPartition)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    const std::string image = dir_ + "/parted.img";
    std::ofstream(image, std::ios::binary) << std::string(8 << 20, '\0');
    const std::string layout = "label: dos\nstart=2048, size=4096, type=83\nstart=6144, size=4096, type=83\n";
    ASSERT_EQ(std::system(("printf '" + layout + "' | sfdisk -q '" + image + "' >/dev/null 2>&1").c_str()), 0);
    const std::string loop = firstLine("losetup -f --show '" + image + "' 2>/dev/null");
    if (loop.empty())
        GTEST_SKIP() << "no loop device can be attached here";
    struct Detach {
        std::string device;
        ~Detach()
        {
            std::system(("partx -d '" + device + "' >/dev/null 2>&1").c_str());
            std::system(("losetup -d '" + device + "'").c_str());
        }
    } detach{loop};
    // The kernel makes no partition devices of a loop device by itself here;
    // they are added one by one.
    std::system(("partx -a '" + loop + "' >/dev/null 2>&1").c_str());
    const std::string second = loop + "p2";
    for (int i = 0; i < 50 && ::access(second.c_str(), F_OK) != 0; ++i)
        ::usleep(20000);
    if (::access(second.c_str(), F_OK) != 0)
        GTEST_SKIP() << "the loop device's partitions do not appear here";

    Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(5, loop));
    Tovra::Platform::Volume volume;
    volume.letter = 'G';
    volume.device = second;
    ASSERT_TRUE(machine.addVolume(volume));
    Machine::install(machine);
    HANDLE h = CreateFileA("\\\\.\\G:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                                nullptr))
        << GetLastError();
    EXPECT_EQ(number.DeviceType, FILE_DEVICE_DISK);
    EXPECT_EQ(number.DeviceNumber, 5u);
    EXPECT_EQ(number.PartitionNumber, 2u);
    CloseHandle(h);
}

// Drives that name one device answer as the lowest-numbered of them: the
// same file by a symbolic or hard link, a loop device of it and, as its
// partition, a loop partition; another file stays itself.
TEST_F(DeviceNumberTest, DrivesNamingOneDeviceAnswerAsOneDisk)
{
    const std::string image = dir_ + "/shared.img";
    std::ofstream(image, std::ios::binary) << std::string(8 << 20, '\0');
    const std::string layout = "label: dos\nstart=2048, size=4096, type=83\n";
    ASSERT_EQ(std::system(("printf '" + layout + "' | sfdisk -q '" + image + "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(::symlink(image.c_str(), (dir_ + "/symbolic.img").c_str()), 0);
    ASSERT_EQ(::link(image.c_str(), (dir_ + "/hard.img").c_str()), 0);
    struct Case {
        DWORD drive;
        std::string path;
        DWORD number, partition;
    };
    std::vector<Case> cases = {
        {2, image, 2, 0},
        {4, dir_ + "/symbolic.img", 2, 0},
        {5, dir_ + "/hard.img", 2, 0},
        {6, dir_ + "/disk0.img", 6, 0},
    };
    struct Detach {
        std::string device;
        ~Detach()
        {
            if (device.empty())
                return;
            std::system(("partx -d '" + device + "' >/dev/null 2>&1").c_str());
            std::system(("losetup -d '" + device + "'").c_str());
        }
    } detach{::geteuid() == 0 ? firstLine("losetup -f --show '" + image + "' 2>/dev/null") : std::string()};
    if (!detach.device.empty()) {
        cases.push_back({8, detach.device, 2, 0});
        std::system(("partx -a '" + detach.device + "' >/dev/null 2>&1").c_str());
        const std::string first = detach.device + "p1";
        for (int i = 0; i < 50 && ::access(first.c_str(), F_OK) != 0; ++i)
            ::usleep(20000);
        if (::access(first.c_str(), F_OK) == 0)
            cases.push_back({9, first, 2, 1});
    }
    Machine machine;
    for (const Case& c : cases)
        ASSERT_TRUE(machine.addPhysicalDrive(c.drive, c.path));
    Machine::install(machine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string name = "\\\\.\\PhysicalDrive" + std::to_string(c.drive);
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        STORAGE_DEVICE_NUMBER number{};
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                                    &returned, nullptr))
            << GetLastError();
        EXPECT_EQ(number.DeviceType, FILE_DEVICE_DISK);
        EXPECT_EQ(number.DeviceNumber, c.number);
        EXPECT_EQ(number.PartitionNumber, c.partition);
        CloseHandle(h);
    }
}

} // namespace
