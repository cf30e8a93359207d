// Windows volume devices over the test's own loop device (partitions made
// through BLKPG) and image files: geometry, transfers, locking, the
// temporary unlocked state, reopening and drive letters.
#include "Disk/Volume/BlockDeviceNtVolume.h"

#include "Volume/VolumeFixture.h"
#include "Disk/Errors/XDiskError.h"
#include "Platform/LoopPartitions.h"
#include "Platform/Machine.h"
#include "VolumeMove/ListDiskManager.h"
#include "TestSupport/OwnMounts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace Tovra::Disk;
using DiskTest::VolumeFixture;
using Tovra::Platform::Machine;

// Taken from the helper that partitions the loop device, so the expected extents follow the real
// layout. Both are in blocks of 512 bytes.
constexpr std::uint64_t kSecondStart = DiskTest::PartitionedLoop::kSecondStart;
constexpr std::uint64_t kSecondSize = DiskTest::PartitionedLoop::kSecondSize;

TEST_F(VolumeFixture, AVolumeOnNoDiskOfTheMachineIsOneExtentOnAnUnknownDisk)
{
    // The volume is added without any physical drive, so there is no disk its extent could be
    // assigned to.
    Machine machine;
    const std::string file = image("loose.img", 3 << 20);
    ASSERT_TRUE(machine.addVolume(volume('D', file, 1)));
    Machine::install(machine);

    VolumeGeometry g;
    // False although the geometry is filled in: fallBack tells this case from a path that does not
    // open, where it stays false too.
    EXPECT_FALSE(loadGeometry(u"\\\\.\\D:", g));
    EXPECT_TRUE(g.fallBack);
    ASSERT_EQ(g.descriptors.size(), 1u);
    EXPECT_EQ(g.descriptors[0].getUserInterfaceId(), kUnknownDisk);
    ASSERT_EQ(g.extents.size(), 1u);
    EXPECT_EQ(g.extents[0].start, 0u);
    // 3 MiB in sectors of 512 bytes are 6144 blocks, the whole file as one piece from block 0.
    EXPECT_EQ(g.extents[0].count, (3u << 20) / 512);
    EXPECT_EQ(g.totalBlocks, (3u << 20) / 512);

    // make hands over a bare pointer, null on failure, and the caller owns it.
    std::unique_ptr<BlockDeviceNtVolume> device(BlockDeviceNtVolume::make(u"\\\\.\\D:"));
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->isReadWrite());
    EXPECT_EQ(device->getBlockCount(), (3u << 20) / 512);
    EXPECT_EQ(device->getMountName(), u"D:\\");
    EXPECT_EQ(device->getDriveLetter(), 'D');
    EXPECT_EQ(device->getAlignmentMask(), 511u) << "the stand-in wants sector-aligned buffers";

    // A misaligned buffer goes through the bounce buffer, which is reused.
    std::vector<std::uint8_t> buffer(3 * 512 + 1);
    // The buffer is one byte longer than three sectors, so that data() + 1 can be passed. That
    // address is odd and so fails the alignment mask of 511.
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = static_cast<std::uint8_t>(i * 7);
    }
    // Covers blocks 5 to 7, which are bytes 2560 to 4095 of the image file.
    ASSERT_TRUE(device->write(5, 3, buffer.data() + 1));
    EXPECT_EQ(device->getBounceSize(), 3u * 512);
    std::vector<std::uint8_t> back(512 + 1);
    // One block would need just 512 bytes, yet the bounce size must stay at 1536: the larger
    // buffer is kept and not made anew.
    ASSERT_TRUE(device->read(6, 1, back.data() + 1));
    EXPECT_EQ(device->getBounceSize(), 3u * 512);
    // Block 6 is the second of the three written, hence the extra 512 on top of the one byte of
    // misalignment.
    EXPECT_TRUE(std::equal(back.begin() + 1, back.end(), buffer.begin() + 1 + 512));
    // Reads the image past the device, so an offset that is wrong in the same way for write and
    // read would still show.
    std::ifstream in(file, std::ios::binary);
    in.seekg(5 * 512);
    std::vector<std::uint8_t> onDisk(3 * 512);
    in.read(reinterpret_cast<char*>(onDisk.data()), static_cast<std::streamsize>(onDisk.size()));
    EXPECT_TRUE(std::equal(onDisk.begin(), onDisk.end(), buffer.begin() + 1));

    // Without its handle every transfer fails until a reopen.
    device->releaseHandle();
    // With true as the last argument the failure arrives as an exception and not as a return
    // value.
    EXPECT_THROW(device->read(0, 1, back.data(), true), XDiskError);
    std::u16string newPath;
    // No candidates are needed, as the volume still answers under its own path.
    EXPECT_TRUE(device->reopen({}, newPath));
    EXPECT_TRUE(device->read(0, 1, back.data() + 1, true));
}

TEST_F(VolumeFixture, NothingIsMadeOfAPathThatDoesNotOpen)
{
    // A machine without drives or volumes, so no path can be opened.
    Machine::install(Machine());
    EXPECT_EQ(BlockDeviceNtVolume::make(u"\\\\.\\Q:"), nullptr);
    VolumeGeometry g;
    EXPECT_FALSE(loadGeometry(u"\\\\.\\Q:", g));
    // Together with the false result this means nothing was found, in contrast to a volume on an
    // unknown disk, where fallBack is true.
    EXPECT_FALSE(g.fallBack);
    EXPECT_TRUE(g.extents.empty());
}

TEST_F(VolumeFixture, TheDriveLetterOfAPath)
{
    // A letter counts only in the form \\.\X: with its prefix and colon, and its case is kept.
    // Volume names, device names and a bare C: give 0.
    const struct {
        const char16_t* path;
        char16_t letter;
    } cases[] = {{u"\\\\.\\C:", u'C'},          {u"\\\\.\\e:", u'e'},
                 {u"\\\\.\\KqxVolume3", 0},      {u"\\\\?\\Volume{00000001-0000-0000-0000-000000000000}", 0},
                 {u"C:", 0},                     {u"\\\\.\\PhysicalDrive0", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(driveLetterOfPath(c.path), c.letter) << std::string(c.path, c.path + 4);
    }
}

TEST_F(VolumeFixture, ALetterGoesOnlyToAVolumeWithAFolderAndComesOffAgain)
{
    Machine machine;
    // This volume has a folder and no letter; the next has a letter and no folder. The folder
    // decides whether a letter can be assigned.
    ASSERT_TRUE(machine.addVolume(volume(0, image("data.img", 1 << 20), 1, dir_)));
    ASSERT_TRUE(machine.addVolume(volume('E', image("bare.img", 1 << 20), 2)));
    Machine::install(machine);
    const std::u16string guidPath = u"\\\\?\\Volume{00000001-0000-0000-0000-000000000000}";

    std::unique_ptr<BlockDeviceNtVolume> data(BlockDeviceNtVolume::make(guidPath));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getDriveLetter(), 0);
    EXPECT_EQ(data->getMountName(), u"");
    // Changes two things that must agree: the name of the device and the letter table of the
    // installed machine, both checked below.
    ASSERT_TRUE(data->setDriveLetter('G'));
    EXPECT_EQ(data->getName(), u"\\\\.\\G:");
    ASSERT_NE(Machine::current()->volumeForLetter('G'), nullptr);
    EXPECT_TRUE(data->setDriveLetter('G')) << "its own letter again";
    // Without a letter the device falls back to its volume name, the path it was first opened
    // with.
    ASSERT_TRUE(data->removeDriveLetter());
    EXPECT_EQ(data->getName(), guidPath);
    EXPECT_EQ(Machine::current()->volumeForLetter('G'), nullptr);
    EXPECT_TRUE(data->hasHandle()) << "reopened under its volume name";

    std::unique_ptr<BlockDeviceNtVolume> bare(BlockDeviceNtVolume::make(u"\\\\.\\E:"));
    ASSERT_NE(bare, nullptr);
    // The refusal must come before the machine is touched, so H: leads nowhere afterwards.
    EXPECT_FALSE(bare->setDriveLetter('H')) << "no folder: the letter cannot be given";
    EXPECT_EQ(Machine::current()->volumeForLetter('H'), nullptr);
}

// The loop device as disk 1 of the machine, its partitions D: and E:.
class LoopVolumeFixture : public VolumeFixture {
protected:
    void SetUp() override
    {
        // Its mounts stay its own: no other namespace keeps them mounted.
        ::TestSupport::ownMountNamespace();
        VolumeFixture::SetUp();
        disk_ = image("disk.img", 32 << 20);
        loop_.emplace(disk_);
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so it has to
        // cope with a fixture that is only partly set up.
        if (!loop_->skipReason.empty())
            GTEST_SKIP() << loop_->skipReason;
        Machine machine;
        // The drive must be the loop device itself, because the partitions are placed as extents
        // on it.
        ASSERT_TRUE(machine.addPhysicalDrive(1, loop_->device()));
        ASSERT_TRUE(machine.addVolume(volume('D', loop_->partition(1), 1)));
        ASSERT_TRUE(machine.addVolume(volume('E', loop_->partition(2), 2)));
        Machine::install(machine);
    }
    void TearDown() override
    {
        // The unmount comes before the loop device is released, as a mounted partition keeps it in
        // use. MNT_DETACH takes the mount out of the tree at once even if something still uses it.
        if (!mountPoint_.empty())
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
        loop_.reset();
        VolumeFixture::TearDown();
    }

    // Mounts a file system made on the second partition.
    bool mountSecond()
    {
        if (DiskTest::run("mkfs.ext4 -q -F '" + loop_->partition(2) + "'") != 0)
            return false;
        mountPoint_ = dir_ + "/mnt";
        std::filesystem::create_directory(mountPoint_);
        if (::mount((loop_->partition(2)).c_str(), mountPoint_.c_str(), "ext4", 0, nullptr) != 0) {
            // An empty mountPoint_ means nothing is mounted; left set, it would make TearDown
            // unmount a plain folder.
            mountPoint_.clear();
            return false;
        }
        return true;
    }

    // Whether another opener could take the device exclusively now.
    bool exclusiveFree(const std::string& device)
    {
        // On a block device O_EXCL without O_CREAT fails while the device is mounted or held
        // exclusively by another opener. The descriptor is closed at once, so the probe itself
        // blocks nobody.
        const int fd = ::open(device.c_str(), O_RDONLY | O_EXCL);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

    // The image file behind the loop device, kept so that a test can look at the bytes without
    // going through the volume.
    std::string disk_;
    std::optional<DiskTest::PartitionedLoop> loop_;
    std::string mountPoint_;
};

TEST_F(LoopVolumeFixture, APartitionVolumeLiesOnItsDiskAndReadsAndWritesThere)
{
    VolumeGeometry g;
    // True this time, because the partition can be traced to drive 1 of the machine.
    ASSERT_TRUE(loadGeometry(u"\\\\.\\E:", g));
    EXPECT_FALSE(g.fallBack);
    ASSERT_EQ(g.descriptors.size(), 1u);
    EXPECT_EQ(g.descriptors[0].getUserInterfaceId(), 1);
    ASSERT_EQ(g.extents.size(), 1u);
    EXPECT_EQ(g.extents[0].start, kSecondStart);
    EXPECT_EQ(g.extents[0].count, kSecondSize);
    EXPECT_EQ(g.bytesPerBlock, 512u);

    std::shared_ptr<BlockDeviceNtVolume> volume(BlockDeviceNtVolume::make(u"\\\\.\\E:"));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->getParentCount(), 1u);
    // Block 10 of the volume is counted from the start of the partition, the result from the start
    // of the disk.
    EXPECT_EQ(volume->getAbsoluteLba(10), kSecondStart + 10);
    ASSERT_NE(volume->getDiskDrive(), nullptr);
    EXPECT_EQ(volume->getDiskDrive()->getUserInterfaceId(), 1);
    EXPECT_EQ(volume->getPreferredBlockCount(), 128u);

    // The whole range gives the extent; a part of it the piece.
    const std::vector<DiskExtent> whole = volume->getExtents();
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].start, kSecondStart);
    EXPECT_EQ(whole[0].count, kSecondSize);

    std::vector<std::uint8_t> data(4 * 512);
    // The pattern starts with 5A 5B 58 59, so the data cannot be mistaken for the zeros of an
    // untouched image.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    // The write reaches the image through the partition and the loop device. The sync after it
    // pushes cached blocks down, so the file read below holds them.
    ASSERT_TRUE(volume->write(100, 4, data.data(), true, true, true));
    ::sync();
    std::ifstream in(disk_, std::ios::binary);
    // Block 100 of the volume lies kSecondStart + 100 blocks into the disk, here turned into
    // bytes.
    in.seekg(static_cast<std::streamoff>((kSecondStart + 100) * 512));
    std::vector<std::uint8_t> onDisk(data.size());
    in.read(reinterpret_cast<char*>(onDisk.data()), static_cast<std::streamsize>(onDisk.size()));
    EXPECT_EQ(onDisk, data) << "at the partition's place in the disk image";

    // Start and end are disk positions, and the end is exclusive: an end 1000 blocks after the
    // start leaves 1000 blocks. Moving the start up by 10 then leaves 990.
    volume->setExtentEnd(0, kSecondStart + 1000);
    EXPECT_EQ(volume->getBlockCount(), 1000u);
    volume->setExtentStart(0, kSecondStart + 10);
    EXPECT_EQ(volume->getBlockCount(), 990u);
}

TEST_F(LoopVolumeFixture, LocksCountByLevelAndOnlyTheLastUnlockReleasesTheVolume)
{
    std::shared_ptr<BlockDeviceNtVolume> volume(BlockDeviceNtVolume::make(u"\\\\.\\D:"));
    ASSERT_NE(volume, nullptr);
    const std::string device = loop_->partition(1);
    // Mode 0 locks at level 1 and mode 1 at level 2. Two locks of the first kind and one of the
    // second give the state 2, the highest level held.
    ASSERT_TRUE(volume->lock(0, false));
    ASSERT_TRUE(volume->lock(0, false));
    ASSERT_TRUE(volume->lock(1, false));
    EXPECT_EQ(volume->getLockState(), 2);
    EXPECT_FALSE(exclusiveFree(device)) << "the volume is held exclusively";

    // Dropping the mode 1 lock lowers the state from 2 to 1. The first unlock of mode 0 leaves it
    // at 1, as one such lock remains, and the second brings it to 0.
    const struct {
        std::int32_t mode;
        std::int32_t state;
    } steps[] = {{1, 1}, {0, 1}, {0, 0}};
    for (const auto& step : steps) {
        EXPECT_TRUE(volume->unlock(step.mode));
        EXPECT_EQ(volume->getLockState(), step.state);
    }
    // Checked only after the last unlock, when the volume must have given up its exclusive hold
    // and opened an ordinary handle again.
    EXPECT_TRUE(exclusiveFree(device));
    EXPECT_TRUE(volume->hasHandle()) << "reopened after the unlock";

    // Unlocks without locks never drive the counts below zero.
    EXPECT_TRUE(volume->unlock(0));
    EXPECT_TRUE(volume->unlock(1));
    EXPECT_EQ(volume->getLockCount(1), 0);
    EXPECT_EQ(volume->getLockCount(2), 0);
    // Had the surplus unlocks left a count of -1, this lock would only bring it back to 0 and the
    // pair would no longer balance.
    ASSERT_TRUE(volume->lock(0, false));
    EXPECT_TRUE(volume->unlock(0));
    EXPECT_EQ(volume->getLockState(), 0) << "one lock, one unlock";
    EXPECT_TRUE(exclusiveFree(device));
}

TEST_F(LoopVolumeFixture, AMountedVolumeIsNeverReportedLocked)
{
    if (!mountSecond())
        GTEST_SKIP() << "no file system can be mounted here";
    std::shared_ptr<BlockDeviceNtVolume> volume(BlockDeviceNtVolume::make(u"\\\\.\\E:"));
    ASSERT_NE(volume, nullptr);
    bool forceNeeded = false;
    // The mounted file system stands in the way, and the flag tells the caller that the unforced
    // attempt failed for that reason.
    EXPECT_FALSE(volume->lock(0, false, &forceNeeded));
    EXPECT_TRUE(forceNeeded);
    // Cleared so that the next check sees what the second call does with it. Force was given there
    // and did not help, so the flag must not ask for it again.
    forceNeeded = false;
    EXPECT_FALSE(volume->lock(0, true, &forceNeeded)) << "the host's file system cannot be dismounted";
    EXPECT_FALSE(forceNeeded);
    // A refused lock must leave neither a state nor a count behind, or a later unlock would
    // release something that was never taken.
    EXPECT_EQ(volume->getLockState(), 0);
    EXPECT_EQ(volume->getLockCount(1), 0);
    std::error_code error;
    // mkfs.ext4 creates lost+found inside the file system, so it is visible under the folder only
    // as long as the mount exists.
    EXPECT_TRUE(std::filesystem::exists(mountPoint_ + "/lost+found", error)) << "still mounted";
}

TEST_F(LoopVolumeFixture, ALockHeldOverATablePushIsReleasedIntoTheTemporaryStateAndTakenAgain)
{
    std::shared_ptr<BlockDeviceNtVolume> volume(BlockDeviceNtVolume::make(u"\\\\.\\D:"));
    ASSERT_NE(volume, nullptr);
    const std::string device = loop_->partition(1);
    ASSERT_TRUE(volume->lock(1, false));
    ASSERT_EQ(volume->getLockState(), 2);

    // Gives up the exclusive hold without an unlock being counted. State and count part here: the
    // state falls to 0 while the count of level 2 stays 1, which records what to take again.
    ASSERT_TRUE(volume->doUnlockToTempState());
    EXPECT_EQ(volume->getLockState(), 0);
    EXPECT_TRUE(exclusiveFree(device)) << "free while the table is pushed";
    EXPECT_EQ(volume->getLockCount(2), 1) << "the counts stay";

    ASSERT_TRUE(volume->doLockFromTempState());
    EXPECT_EQ(volume->getLockState(), 2);
    EXPECT_FALSE(exclusiveFree(device));
    // One unlock is enough, so taking the lock again from the temporary state has not added to the
    // count.
    EXPECT_TRUE(volume->unlock(1));
    EXPECT_EQ(volume->getLockState(), 0);
    EXPECT_TRUE(exclusiveFree(device));
}

TEST_F(LoopVolumeFixture, AVanishedVolumeIsFoundAgainAmongTheCandidatesByItsDiskAndExtents)
{
    std::shared_ptr<BlockDeviceNtVolume> found(BlockDeviceNtVolume::make(u"\\\\.\\D:"));
    ASSERT_NE(found, nullptr);
    // Locked before the volume vanishes, so that reopening has to restore the lock as well as the
    // handle.
    ASSERT_TRUE(found->lock(0, false));

    // The system now shows the first partition as F: and D: is gone.
    Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(1, loop_->device()));
    // The same partition under another letter. It is given a folder because a letter can be
    // assigned only to a volume that has one, and D: is to be put back.
    ASSERT_TRUE(machine.addVolume(volume('F', loop_->partition(1), 1, dir_)));
    ASSERT_TRUE(machine.addVolume(volume('E', loop_->partition(2), 2)));
    Machine::install(machine);

    std::u16string newPath;
    // E: comes first among the candidates and must be passed over, since its extent starts at
    // kSecondStart on the same disk. Matching the disk alone would pick the wrong volume.
    ASSERT_TRUE(found->reopen({u"\\\\.\\E:", u"\\\\.\\F:"}, newPath));
    // newPath keeps the path the volume was found under, even though the device is called D: again
    // by the time the call returns.
    EXPECT_EQ(newPath, u"\\\\.\\F:") << "E: lies elsewhere on the disk";
    EXPECT_EQ(found->getName(), u"\\\\.\\D:") << "its old letter is given back";
    EXPECT_NE(Machine::current()->volumeForLetter('D'), nullptr);
    EXPECT_EQ(Machine::current()->volumeForLetter('F'), nullptr);
    EXPECT_EQ(found->getLockState(), 1) << "locked again at its level";
    EXPECT_FALSE(exclusiveFree(loop_->partition(1)));
    // The lock taken before the move is still counted once, so a single unlock ends it.
    EXPECT_TRUE(found->unlock(0));

    // With neither its own path nor any candidate left, reopening reports failure by its return
    // value.
    Machine::install(Machine());
    EXPECT_FALSE(found->reopen({}, newPath)) << "gone for good";
}

} // namespace
