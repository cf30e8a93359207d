// The volume controls and the drive locks over image files and loop devices
// of the test's own. Another program is played by the test's own
// descriptors (OutsideHolder.h); the locks of the stand-in's handles never
// refuse each other.
#include "Platform/VolumeDevice.h"

#include "DiskTestSupport.h"
#include "LoopPartitions.h"
#include "OutsideHolder.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Machine.h"
#include "TestSupport/OwnMounts.h"

#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using DiskTest::Outsider;
using Tovra::Platform::Machine;

// Gives each test a temporary directory for its images and helpers that turn Win32 calls into
// plain error codes, so that a refusal can be compared in one line. Tests build a Machine, install
// it and then open its devices by name.
class VolumeDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Its mounts stay its own: no other namespace keeps them mounted.
        ::TestSupport::ownMountNamespace();
        // mkdtemp overwrites the X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/tovra-volume-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The installed machine names files in dir_, so it is taken down before they are deleted.
        Machine::reset();
        std::filesystem::remove_all(dir_);
    }

    // Makes an image of the given size without writing data: the file is created empty and then
    // extended, so it reads as zeros. The returned path lies in dir_ and goes away with it.
    std::string image(const std::string& name, std::uintmax_t bytes)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, bytes);
        return path;
    }

    // The guid number sets the volumes of one machine apart, so callers pass a different one for
    // each. A failed assertion here leaves this helper but not the calling test.
    static void addVolume(Machine& machine, char letter, const std::string& device, std::uint32_t guid)
    {
        Tovra::Platform::Volume volume;
        volume.letter = letter;
        volume.device = device;
        volume.guid.Data1 = guid;
        ASSERT_TRUE(machine.addVolume(volume));
    }

    // Both sharing flags are given so that several handles to one device can be open together,
    // which the lock tests depend on. The caller checks the handle and closes it.
    static HANDLE open(const char16_t* name)
    {
        return CreateFileW(reinterpret_cast<LPCWSTR>(name), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    // Returns ERROR_SUCCESS or the last error of the failed call. No input buffer is passed, as
    // the controls used here need none.
    static DWORD control(HANDLE volume, DWORD code, void* out = nullptr, DWORD outSize = 0)
    {
        DWORD returned = 0;
        return DeviceIoControl(volume, code, nullptr, 0, out, outSize, &returned, nullptr) ? ERROR_SUCCESS
                                                                                           : GetLastError();
    }

    // Asks for the largest range from offset 0, so the whole drive is meant. By default a conflict
    // fails at once; passing 0 for flags asks for a lock that may wait.
    static DWORD lock(HANDLE drive, bool exclusive, DWORD flags = LOCKFILE_FAIL_IMMEDIATELY)
    {
        OVERLAPPED overlapped{};
        return LockFileEx(drive, flags | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0), 0, ~0u, ~0u, &overlapped)
                   ? ERROR_SUCCESS
                   : GetLastError();
    }
    // Names the same range as lock, offset 0 with the largest length, because UnlockFileEx has to
    // be given the range that was locked.
    static DWORD unlock(HANDLE drive)
    {
        OVERLAPPED overlapped{};
        return UnlockFileEx(drive, 0, ~0u, ~0u, &overlapped) ? ERROR_SUCCESS : GetLastError();
    }

    std::string dir_;
};

TEST_F(VolumeDeviceTest, AVolumeThatIsADiskOfTheMachineHasOneExtentOverItAndOthersNone)
{
    Machine machine;
    const std::string disk = image("disk.img", 1 << 20);
    ASSERT_TRUE(machine.addPhysicalDrive(2, disk));
    addVolume(machine, 'D', disk, 1);
    // This image is not added as a drive, so volume E: has no disk to report an extent on.
    addVolume(machine, 'E', image("loose.img", 1 << 19), 2);
    Machine::install(machine);

    HANDLE d = open(u"\\\\.\\D:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    VOLUME_DISK_EXTENTS extents{};
    // Sixteen bytes cannot hold even one extent, which has two 64-bit fields besides its disk
    // number.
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
    // A volume without a disk refuses the query itself, even with a buffer that is large enough.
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
    // The volume lock does not nest: the handle that holds it is refused a second one just as
    // another handle is.
    EXPECT_EQ(control(first, FSCTL_LOCK_VOLUME), ERROR_ACCESS_DENIED);
    EXPECT_EQ(control(second, FSCTL_LOCK_VOLUME), ERROR_ACCESS_DENIED);
    // The lock outlasts the dismount, as the unlock that follows still finds it.
    EXPECT_EQ(control(first, FSCTL_DISMOUNT_VOLUME), ERROR_SUCCESS);
    EXPECT_EQ(control(first, FSCTL_UNLOCK_VOLUME), ERROR_SUCCESS);
    EXPECT_EQ(control(second, FSCTL_LOCK_VOLUME), ERROR_SUCCESS);
    // This handle still holds the lock when it closes, which is what the next expectation depends
    // on.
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
        // The base comes first because image needs dir_. A skip here keeps the test body from
        // running, while TearDown still runs.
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
        // The order matters: the mount sits on a partition of the loop device, and the device
        // reads an image in dir_, so they are undone from the top down. MNT_DETACH detaches the
        // mount even if something still uses it.
        if (!mountPoint_.empty())
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
        loop_.reset();
        VolumeDeviceTest::TearDown();
    }

    // Partition 2 made ext4 and mounted (with the mount flags); why not
    // when it cannot be.
    std::string mountSecondPartition(unsigned long flags)
    {
        if (DiskTest::run("mkfs.ext4 -q -F '" + loop_->partition(2) + "'") != 0)
            return "mkfs.ext4 is needed";
        mountPoint_ = dir_ + "/mnt";
        std::filesystem::create_directory(mountPoint_);
        // mountPoint_ is already set here and is cleared again on failure, so that TearDown does
        // not try to unmount something that was never mounted.
        if (::mount(loop_->partition(2).c_str(), mountPoint_.c_str(), "ext4", flags, nullptr) != 0) {
            mountPoint_.clear();
            return "the file system cannot be mounted here";
        }
        return {};
    }

    // Optional because the image path is known only once SetUp has made the directory, and so that
    // TearDown can drop the device before the image is deleted.
    std::optional<DiskTest::PartitionedLoop> loop_;
    // Empty unless a mount is in place; TearDown unmounts on that condition.
    std::string mountPoint_;
};

TEST_F(LoopVolumeTest, APartitionVolumeLiesOnItsDiskAtItsStart)
{
    // Offsets are sectors times 512. The first partition starts at 2048 * 512 = 1048576 and is
    // 16384 sectors long, so the second starts at sector 2048 + 16384 = 18432, byte 9437184.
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
    if (const std::string skip = mountSecondPartition(0); !skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_TRUE(Tovra::Platform::detail::isMountedBlockDevice(loop_->partition(2)));
    // The unmounted neighbour shows that the check tells partitions of one disk apart.
    EXPECT_FALSE(Tovra::Platform::detail::isMountedBlockDevice(loop_->partition(1)));

    HANDLE mounted = open(u"\\\\.\\E:");
    ASSERT_NE(mounted, INVALID_HANDLE_VALUE);
    // The mount belongs to the system rather than to this handle, so both lock and dismount are
    // refused, and the check further down confirms that the file system was left in place.
    EXPECT_EQ(control(mounted, FSCTL_LOCK_VOLUME), ERROR_ACCESS_DENIED);
    EXPECT_EQ(control(mounted, FSCTL_DISMOUNT_VOLUME), ERROR_ACCESS_DENIED);
    CloseHandle(mounted);
    EXPECT_TRUE(Tovra::Platform::detail::isMountedBlockDevice(loop_->partition(2))) << "still mounted";

    // The neighbouring partition on the same disk stays lockable, so a mount blocks its own volume
    // and not the others.
    HANDLE free = open(u"\\\\.\\D:");
    ASSERT_NE(free, INVALID_HANDLE_VALUE);
    EXPECT_EQ(control(free, FSCTL_LOCK_VOLUME), ERROR_SUCCESS);
    EXPECT_EQ(control(free, FSCTL_DISMOUNT_VOLUME), ERROR_SUCCESS);
    EXPECT_EQ(control(free, FSCTL_UNLOCK_VOLUME), ERROR_SUCCESS);
    CloseHandle(free);
}

TEST_F(VolumeDeviceTest, AnImageDiskIsHeldAgainstOtherProgramsAndNeverAgainstItsOwnHandles)
{
    const std::string disk = image("disk.img", 1 << 20);
    Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(0, disk));
    Machine::install(machine);
    HANDLE first = open(u"\\\\.\\PhysicalDrive0");
    HANDLE second = open(u"\\\\.\\PhysicalDrive0");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // The outsider works on the image path itself, not through a Win32 handle, so its attempts
    // meet whatever lock the drive handles keep on the file.
    Outsider other(disk);

    // Shared: other readers come in, other writers do not.
    ASSERT_EQ(lock(first, false), ERROR_SUCCESS);
    EXPECT_TRUE(other.lock(F_RDLCK));
    // The exclusive lock taken next needs the outsider to hold nothing, since further down an
    // outside reader is enough to refuse one. The sequence therefore relies on this failed attempt
    // not leaving the earlier read lock in place.
    EXPECT_FALSE(other.lock(F_WRLCK));
    // This program's exclusive lock beside its own shared one.
    ASSERT_EQ(lock(second, true), ERROR_SUCCESS);
    EXPECT_FALSE(other.lock(F_RDLCK));
    // A handle's own shared lock is not upgraded: asking for an exclusive one on top is a
    // conflict, although another handle of this program was just granted one.
    EXPECT_EQ(lock(first, true), static_cast<DWORD>(ERROR_LOCK_VIOLATION)) << "over the handle's own shared lock";
    // With the exclusive lock gone, the first handle's shared lock remains, and the outsider's
    // view falls back to that weaker lock instead of to none.
    EXPECT_EQ(unlock(second), ERROR_SUCCESS);
    EXPECT_TRUE(other.lock(F_RDLCK)) << "back to shared";
    EXPECT_FALSE(other.lock(F_WRLCK));
    CloseHandle(first);
    // Success leaves the outsider holding a write lock, which the refusals below need.
    EXPECT_TRUE(other.lock(F_WRLCK)) << "closing the handle released its lock";

    // Another program writing: this one can neither read nor write under it.
    EXPECT_EQ(lock(second, false), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(lock(second, true), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    // The outsider steps down from writing to reading, which admits a shared lock here but still
    // no exclusive one.
    ASSERT_TRUE(other.lock(F_RDLCK));
    EXPECT_EQ(lock(second, true), static_cast<DWORD>(ERROR_LOCK_VIOLATION)) << "another program reads";
    EXPECT_EQ(lock(second, false), ERROR_SUCCESS);
    other.release();

    EXPECT_EQ(unlock(second), ERROR_SUCCESS);
    // One unlock was enough, so the refused attempts above left no lock behind on this handle.
    EXPECT_EQ(unlock(second), static_cast<DWORD>(ERROR_NOT_LOCKED));
    // Nobody holds the image by now, so the refusal comes from the missing
    // LOCKFILE_FAIL_IMMEDIATELY flag alone.
    EXPECT_EQ(lock(second, true, 0), static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << "a lock that would wait";
    CloseHandle(second);
}

TEST_F(VolumeDeviceTest, AnImageVolumeOfADiskAndTheDiskShareOneLock)
{
    const std::string disk = image("disk.img", 1 << 20);
    Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(0, disk));
    // Drive 0 and volume D: name the same image, so their locks end up on one file.
    addVolume(machine, 'D', disk, 1);
    Machine::install(machine);
    HANDLE drive = open(u"\\\\.\\PhysicalDrive0");
    HANDLE d = open(u"\\\\.\\D:");
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    Outsider other(disk);

    EXPECT_EQ(lock(d, true), static_cast<DWORD>(ERROR_INVALID_FUNCTION)) << "a volume takes FSCTL_LOCK_VOLUME";
    ASSERT_EQ(control(d, FSCTL_LOCK_VOLUME), ERROR_SUCCESS);
    EXPECT_FALSE(other.lock(F_RDLCK));
    // The drive's exclusive lock is granted over the volume's, as both belong to this program.
    // From here the file is held twice, and outsiders stay out until both are given up.
    ASSERT_EQ(lock(drive, true), ERROR_SUCCESS);
    EXPECT_EQ(control(d, FSCTL_UNLOCK_VOLUME), ERROR_SUCCESS);
    EXPECT_FALSE(other.lock(F_RDLCK)) << "the drive still holds it";
    EXPECT_EQ(unlock(drive), ERROR_SUCCESS);
    EXPECT_TRUE(other.lock(F_WRLCK));
    // The outsider's write lock from the line above is still in place, and the volume control
    // reports it as access denied where a drive lock would give a lock violation.
    EXPECT_EQ(control(d, FSCTL_LOCK_VOLUME), ERROR_ACCESS_DENIED) << "another program holds it";
    CloseHandle(d);
    CloseHandle(drive);
}

TEST_F(LoopVolumeTest, AnExclusiveDriveLockHoldsTheDeviceAndCoversItsPartitionsInEitherOrder)
{
    HANDLE drive = open(u"\\\\.\\PhysicalDrive1");
    HANDLE d = open(u"\\\\.\\D:");
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    // Two outsiders, one for the whole device and one for its first partition, because a claim on
    // either affects the other.
    Outsider disk(loop_->device());
    Outsider partition(loop_->partition(1));

    ASSERT_TRUE(disk.openExclusive());
    EXPECT_EQ(lock(drive, true), static_cast<DWORD>(ERROR_LOCK_VIOLATION)) << "another holder has the device";
    // A shared lock does not claim the device, so it succeeds while the outsider has it open
    // exclusively.
    EXPECT_EQ(lock(drive, false), ERROR_SUCCESS) << "reading beside it";
    EXPECT_EQ(unlock(drive), ERROR_SUCCESS);
    // The outsider has to let go, or the exclusive lock that follows would be refused.
    disk.release();

    // The disk first, then its partition's volume under it.
    ASSERT_EQ(lock(drive, true), ERROR_SUCCESS);
    EXPECT_FALSE(disk.openExclusive());
    EXPECT_FALSE(partition.openExclusive());
    ASSERT_EQ(control(d, FSCTL_LOCK_VOLUME), ERROR_SUCCESS);
    // The drive's lock ends first while the volume's goes on. Giving up the disk must not free the
    // partition that the volume still holds.
    EXPECT_EQ(unlock(drive), ERROR_SUCCESS);
    EXPECT_FALSE(partition.openExclusive()) << "the volume's lock keeps it";
    EXPECT_EQ(control(d, FSCTL_UNLOCK_VOLUME), ERROR_SUCCESS);
    EXPECT_TRUE(disk.openExclusive()) << "all released";
    // The successful check just above left the outsider holding the device, so it is released
    // before the second order is tried.
    disk.release();

    // The volume first: the disk takes its partition under its own lock.
    ASSERT_EQ(control(d, FSCTL_LOCK_VOLUME), ERROR_SUCCESS);
    ASSERT_EQ(lock(drive, true), ERROR_SUCCESS);
    // Both the device and the partition are refused, so a volume lock already in place neither
    // blocks the drive's lock nor leaves a gap in it.
    EXPECT_FALSE(disk.openExclusive());
    EXPECT_FALSE(partition.openExclusive());
    EXPECT_EQ(unlock(drive), ERROR_SUCCESS);
    EXPECT_FALSE(partition.openExclusive()) << "the volume's lock keeps it";
    // The handle closes with its lock still held, so the device can come free only if closing
    // releases it.
    CloseHandle(d);
    EXPECT_TRUE(disk.openExclusive()) << "closing the volume released it";
    CloseHandle(drive);
}

// A loop device and the file it reads are one disk: a lock of either by
// this program keeps other programs from the other, and never refuses this
// program's own lock of the other.
TEST_F(LoopVolumeTest, ALoopDevicesLockHoldsItsFileAndTheFilesLockTheDevice)
{
    // The same image that SetUp put under the loop device, added below as a drive of its own.
    const std::string file = dir_ + "/disk.img";
    Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(1, loop_->device()));
    ASSERT_TRUE(machine.addPhysicalDrive(2, file));
    // Replaces the machine that SetUp installed. This one has the two drives and no volumes.
    Machine::install(machine);
    HANDLE reader = open(u"\\\\.\\PhysicalDrive1");
    HANDLE writer = open(u"\\\\.\\PhysicalDrive1");
    HANDLE image = open(u"\\\\.\\PhysicalDrive2");
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    ASSERT_NE(image, INVALID_HANDLE_VALUE);
    Outsider other(file);

    ASSERT_EQ(lock(reader, false), ERROR_SUCCESS);
    EXPECT_TRUE(other.lock(F_RDLCK)) << "reading beside a reader";
    EXPECT_FALSE(other.lock(F_WRLCK)) << "no writer under a reader of the loop device";
    // An exclusive lock follows, so the outsider must hold nothing on the file.
    other.release();
    // The reader's shared lock is still held through another handle. It does not stand in the way,
    // because locks of this program's separate handles do not conflict.
    ASSERT_EQ(lock(writer, true), ERROR_SUCCESS);
    EXPECT_FALSE(other.lock(F_RDLCK)) << "nobody under a writer of the loop device";
    // The file is locked through its own drive while the loop device holds it already, which
    // succeeds because the other holder is this same program.
    EXPECT_EQ(lock(image, true), ERROR_SUCCESS) << "this program's own lock of the file";
    EXPECT_EQ(unlock(image), ERROR_SUCCESS);
    EXPECT_EQ(unlock(writer), ERROR_SUCCESS);
    EXPECT_EQ(unlock(reader), ERROR_SUCCESS);
    // A write lock needs the file free of every other holder, so its success shows that all three
    // unlocks reached the file. It stays held for the refusals below.
    ASSERT_TRUE(other.lock(F_WRLCK)) << "all released";

    // Another program writing the file: the loop device is neither read nor written.
    EXPECT_EQ(lock(reader, false), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(lock(writer, true), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    other.release();
    // Granted once the outsider is gone, so the refusal above came from its lock and left nothing
    // behind.
    EXPECT_EQ(lock(writer, true), ERROR_SUCCESS);
    EXPECT_EQ(unlock(writer), ERROR_SUCCESS);
    CloseHandle(image);
    CloseHandle(writer);
    CloseHandle(reader);
}

// A partition's lock holds its loop disk's file shared: another program
// reads the file beside it but does not write it, and the other partition
// is locked too; a program writing the file leaves no partition to lock.
TEST_F(LoopVolumeTest, APartitionsLockHoldsItsLoopDisksFileAgainstWriters)
{
    const std::string file = dir_ + "/disk.img";
    HANDLE first = open(u"\\\\.\\D:");
    HANDLE second = open(u"\\\\.\\E:");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    Outsider other(file);

    ASSERT_EQ(control(first, FSCTL_LOCK_VOLUME), ERROR_SUCCESS);
    EXPECT_TRUE(other.lock(F_RDLCK)) << "reading beside a locked partition";
    EXPECT_FALSE(other.lock(F_WRLCK)) << "no writer of the file under a locked partition";
    // Two partitions can be locked together because each holds the file shared; an exclusive hold
    // would shut out the second.
    EXPECT_EQ(control(second, FSCTL_LOCK_VOLUME), ERROR_SUCCESS) << "the other partition";
    EXPECT_EQ(control(second, FSCTL_UNLOCK_VOLUME), ERROR_SUCCESS);
    EXPECT_EQ(control(first, FSCTL_UNLOCK_VOLUME), ERROR_SUCCESS);
    ASSERT_TRUE(other.lock(F_WRLCK)) << "all released";

    // Any failure counts here, as the test does not settle on a particular error code.
    EXPECT_NE(control(first, FSCTL_LOCK_VOLUME), ERROR_SUCCESS) << "another program writes the file";
    // The same lock then succeeds, which ties the refusal to the outsider's write lock.
    other.release();
    EXPECT_EQ(control(first, FSCTL_LOCK_VOLUME), ERROR_SUCCESS);
    EXPECT_EQ(control(first, FSCTL_UNLOCK_VOLUME), ERROR_SUCCESS);
    CloseHandle(second);
    CloseHandle(first);
}

TEST_F(LoopVolumeTest, ADiskWithAMountedPartitionIsReadButNeverLockedForWriting)
{
    // Mounted read-only, the weakest use a file system makes of its partition, and still enough to
    // refuse an exclusive lock of the disk.
    if (const std::string skip = mountSecondPartition(MS_RDONLY); !skip.empty())
        GTEST_SKIP() << skip;
    HANDLE drive = open(u"\\\\.\\PhysicalDrive1");
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(lock(drive, true), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(lock(drive, false), ERROR_SUCCESS);
    // Asked again while the handle holds a shared lock, so the refusal stands both with and
    // without one.
    EXPECT_EQ(lock(drive, true), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_TRUE(Tovra::Platform::detail::isMountedBlockDevice(loop_->partition(2))) << "still mounted";
    // The shared lock is still held and ends with the handle.
    CloseHandle(drive);
}

} // namespace
