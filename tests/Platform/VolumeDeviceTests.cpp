// The volume controls over image files and loop devices of the test's own.
#include "Platform/VolumeDevice.h"

#include "DiskTestSupport.h"
#include "LoopPartitions.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <optional>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using Tovra::Platform::Machine;

class VolumeDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-volume-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        Machine::reset();
        std::filesystem::remove_all(dir_);
    }

    std::string image(const std::string& name, std::uintmax_t bytes)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, bytes);
        return path;
    }

    static void addVolume(Machine& machine, char letter, const std::string& device, std::uint32_t guid)
    {
        Tovra::Platform::Volume volume;
        volume.letter = letter;
        volume.device = device;
        volume.guid.Data1 = guid;
        ASSERT_TRUE(machine.addVolume(volume));
    }

    static HANDLE open(const char16_t* name)
    {
        return CreateFileW(reinterpret_cast<LPCWSTR>(name), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    static DWORD control(HANDLE volume, DWORD code, void* out = nullptr, DWORD outSize = 0)
    {
        DWORD returned = 0;
        return DeviceIoControl(volume, code, nullptr, 0, out, outSize, &returned, nullptr) ? ERROR_SUCCESS
                                                                                           : GetLastError();
    }

    std::string dir_;
};

TEST_F(VolumeDeviceTest, AVolumeThatIsADiskOfTheMachineHasOneExtentOverItAndOthersNone)
{
    Machine machine;
    const std::string disk = image("disk.img", 1 << 20);
    ASSERT_TRUE(machine.addPhysicalDrive(2, disk));
    addVolume(machine, 'D', disk, 1);
    addVolume(machine, 'E', image("loose.img", 1 << 19), 2);
    Machine::install(machine);

    HANDLE d = open(u"\\\\.\\D:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    VOLUME_DISK_EXTENTS extents{};
    EXPECT_EQ(control(d, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, &extents, 16), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(control(d, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, &extents, sizeof extents), ERROR_SUCCESS);
    EXPECT_EQ(extents.NumberOfDiskExtents, 1u);
    EXPECT_EQ(extents.Extents[0].DiskNumber, 2u);
    EXPECT_EQ(extents.Extents[0].StartingOffset.QuadPart, 0);
    EXPECT_EQ(extents.Extents[0].ExtentLength.QuadPart, 1 << 20);
    EXPECT_EQ(control(d, FSCTL_ALLOW_EXTENDED_DASD_IO), ERROR_SUCCESS);
    EXPECT_EQ(control(d, FSCTL_IS_VOLUME_MOUNTED), ERROR_SUCCESS);
    CloseHandle(d);

    HANDLE e = open(u"\\\\.\\E:");
    ASSERT_NE(e, INVALID_HANDLE_VALUE);
    EXPECT_EQ(control(e, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, &extents, sizeof extents), ERROR_INVALID_FUNCTION);
    CloseHandle(e);
}

TEST_F(VolumeDeviceTest, AnImageVolumeIsLockedByOneHandleUntilItIsUnlockedOrClosed)
{
    Machine machine;
    addVolume(machine, 'D', image("volume.img", 1 << 20), 1);
    Machine::install(machine);
    HANDLE first = open(u"\\\\.\\D:");
    HANDLE second = open(u"\\\\.\\D:");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);

    EXPECT_EQ(control(first, FSCTL_UNLOCK_VOLUME), 158u) << "not locked";
    EXPECT_EQ(control(first, FSCTL_LOCK_VOLUME), ERROR_SUCCESS);
    EXPECT_EQ(control(first, FSCTL_LOCK_VOLUME), ERROR_ACCESS_DENIED);
    EXPECT_EQ(control(second, FSCTL_LOCK_VOLUME), ERROR_ACCESS_DENIED);
    EXPECT_EQ(control(first, FSCTL_DISMOUNT_VOLUME), ERROR_SUCCESS);
    EXPECT_EQ(control(first, FSCTL_UNLOCK_VOLUME), ERROR_SUCCESS);
    EXPECT_EQ(control(second, FSCTL_LOCK_VOLUME), ERROR_SUCCESS);
    CloseHandle(second);
    EXPECT_EQ(control(first, FSCTL_LOCK_VOLUME), ERROR_SUCCESS) << "closing the handle released its lock";
    CloseHandle(first);
}

// A loop device with two partitions made through BLKPG, the disk of the
// machine, and its partitions the volumes D: and E:.
class LoopVolumeTest : public VolumeDeviceTest {
protected:
    void SetUp() override
    {
        VolumeDeviceTest::SetUp();
        loop_.emplace(image("disk.img", 32 << 20));
        if (!loop_->skipReason.empty())
            GTEST_SKIP() << loop_->skipReason;
        Machine machine;
        ASSERT_TRUE(machine.addPhysicalDrive(1, loop_->device()));
        addVolume(machine, 'D', loop_->partition(1), 1);
        addVolume(machine, 'E', loop_->partition(2), 2);
        Machine::install(machine);
    }
    void TearDown() override
    {
        if (!mountPoint_.empty())
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
        loop_.reset();
        VolumeDeviceTest::TearDown();
    }

    std::optional<DiskTest::PartitionedLoop> loop_;
    std::string mountPoint_;
};

TEST_F(LoopVolumeTest, APartitionVolumeLiesOnItsDiskAtItsStart)
{
    const struct {
        const char16_t* name;
        LONGLONG start;
        LONGLONG length;
    } cases[] = {{u"\\\\.\\D:", 2048 * 512, 16384 * 512}, {u"\\\\.\\E:", 18432 * 512, 40960LL * 512}};
    for (const auto& c : cases) {
        HANDLE volume = open(c.name);
        ASSERT_NE(volume, INVALID_HANDLE_VALUE);
        VOLUME_DISK_EXTENTS extents{};
        ASSERT_EQ(control(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, &extents, sizeof extents), ERROR_SUCCESS);
        EXPECT_EQ(extents.NumberOfDiskExtents, 1u);
        EXPECT_EQ(extents.Extents[0].DiskNumber, 1u);
        EXPECT_EQ(extents.Extents[0].StartingOffset.QuadPart, c.start);
        EXPECT_EQ(extents.Extents[0].ExtentLength.QuadPart, c.length);
        CloseHandle(volume);
    }
}

TEST_F(LoopVolumeTest, AMountedPartitionCannotBeLockedOrDismountedAndAnUnmountedOneIsLocked)
{
    if (DiskTest::run("mkfs.ext4 -q -F '" + loop_->partition(2) + "'") != 0)
        GTEST_SKIP() << "mkfs.ext4 is needed";
    mountPoint_ = dir_ + "/mnt";
    std::filesystem::create_directory(mountPoint_);
    if (::mount((loop_->partition(2)).c_str(), mountPoint_.c_str(), "ext4", 0, nullptr) != 0) {
        mountPoint_.clear();
        GTEST_SKIP() << "the file system cannot be mounted here";
    }
    EXPECT_TRUE(Tovra::Platform::detail::isMountedBlockDevice(loop_->partition(2)));
    EXPECT_FALSE(Tovra::Platform::detail::isMountedBlockDevice(loop_->partition(1)));

    HANDLE mounted = open(u"\\\\.\\E:");
    ASSERT_NE(mounted, INVALID_HANDLE_VALUE);
    EXPECT_EQ(control(mounted, FSCTL_LOCK_VOLUME), ERROR_ACCESS_DENIED);
    EXPECT_EQ(control(mounted, FSCTL_DISMOUNT_VOLUME), ERROR_ACCESS_DENIED);
    CloseHandle(mounted);
    EXPECT_TRUE(Tovra::Platform::detail::isMountedBlockDevice(loop_->partition(2))) << "still mounted";

    HANDLE free = open(u"\\\\.\\D:");
    ASSERT_NE(free, INVALID_HANDLE_VALUE);
    EXPECT_EQ(control(free, FSCTL_LOCK_VOLUME), ERROR_SUCCESS);
    EXPECT_EQ(control(free, FSCTL_DISMOUNT_VOLUME), ERROR_SUCCESS);
    EXPECT_EQ(control(free, FSCTL_UNLOCK_VOLUME), ERROR_SUCCESS);
    CloseHandle(free);
}

} // namespace
