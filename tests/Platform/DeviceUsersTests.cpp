// The uses of a loop device and its partitions by others: mounts, other
// processes holding them open (never this process), and the exclusive lock
// those processes refuse.
#include "LoopPartitions.h"
#include "Platform/DeviceLock.h"
#include "Platform/DeviceUsers.h"
#include "Platform/Error.h"
#include "TestSupport/DeviceHolder.h"
#include "TestSupport/OwnMounts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using TestSupport::DeviceHolder;
using Tovra::Platform::DeviceUse;

// Checks which users of a block device are reported, against holders and mounts the tests make
// themselves. Each test gets a fresh 32 MiB image in a temporary directory, attached as a loop
// device with partitions. uses() asks about a byte range and described() turns the answer into
// text to compare. TearDown unwinds in the reverse order: the mount, then the loop device, then
// the directory with the image.
class DeviceUsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Its mounts stay its own: no other namespace keeps them mounted.
        ::TestSupport::ownMountNamespace();
        char pattern[] = "/tmp/tovra-users-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        {
            std::ofstream out(dir_ + "/disk.img", std::ios::binary);
            // Writing one byte at 33554431 gives the file its full 32 MiB without writing the
            // rest; the inner scope closes it before the loop device is attached.
            out.seekp((32 << 20) - 1);
            out.put('\0');
        }
        loop_.emplace(dir_ + "/disk.img");
        if (!loop_->skipReason.empty())
            GTEST_SKIP() << loop_->skipReason;
    }
    void TearDown() override
    {
        // Empty unless a test got as far as mounting. The unmount comes first because a mounted
        // file system keeps the loop device busy.
        if (!mountPoint_.empty())
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
        loop_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // With both defaults the answer covers the whole device, partitions included.
    std::vector<DeviceUse> uses(std::uint64_t offset = 0, std::uint64_t length = 0) const
    {
        return Tovra::Platform::blockDeviceUses(loop_->device(), offset, length);
    }
    static std::vector<std::string> described(const std::vector<DeviceUse>& list)
    {
        std::vector<std::string> lines;
        for (const DeviceUse& use : list)
            lines.push_back(Tovra::Platform::describeDeviceUse(use));
        return lines;
    }

    std::string dir_;
    std::string mountPoint_;
    std::optional<DiskTest::PartitionedLoop> loop_;
};

TEST_F(DeviceUsersTest, OtherProcessesAndMountsAreNamedAndThisProcessIsNot)
{
    using Loop = DiskTest::PartitionedLoop;
    const std::uint64_t first = Loop::kFirstStart * 512, firstBytes = Loop::kFirstSize * 512;
    EXPECT_TRUE(uses().empty());
    // Stays open, for writing, through the checks below, so each of them would also notice this
    // process being listed.
    const int own = ::open(loop_->partition(2).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(own, 0);
    EXPECT_TRUE(uses().empty()) << "this process's own descriptors";
    {
        DeviceHolder reader(loop_->partition(2), false);
        DeviceHolder writer(loop_->device(), true);
        ASSERT_TRUE(reader.held() && writer.held());
        const std::string partition =
            loop_->partition(2) + " is held open by process " + std::to_string(reader.pid()) + " (sleep)";
        const std::string disk =
            loop_->device() + " is held open for writing by process " + std::to_string(writer.pid()) + " (sleep)";
        std::vector<std::string> all = described(uses());
        // The order of the uses is not part of what is tested, so both lists are sorted.
        std::sort(all.begin(), all.end());
        std::vector<std::string> expected{disk, partition};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(all, expected);
        // The first partition's bytes: the other partition is left out.
        EXPECT_EQ(described(uses(first, firstBytes)), std::vector<std::string>{disk});
        // A holder of the whole disk touches every range, so the writer stays in the answer for
        // partition 1 while the reader of partition 2 drops out.
        const std::vector<DeviceUse> list = uses(first, firstBytes);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(list.front().wholeDisk);
        EXPECT_FALSE(list.front().readOnly);
    }
    ::close(own);
    EXPECT_TRUE(uses().empty()) << "the holders are gone";

    if (DiskTest::run("mkfs.ext4 -q -F '" + loop_->partition(1) + "'") != 0)
        GTEST_SKIP() << "mkfs.ext4 is needed";
    // Linux mount tables write a blank as \040, so the path has to come back decoded to match.
    // Setting the member also makes TearDown unmount it.
    mountPoint_ = dir_ + "/mnt point";
    std::filesystem::create_directory(mountPoint_);
    ASSERT_EQ(::mount(loop_->partition(1).c_str(), mountPoint_.c_str(), "ext4", MS_RDONLY, nullptr), 0);
    EXPECT_EQ(described(uses()),
              std::vector<std::string>{loop_->partition(1) + " is mounted read-only on " + mountPoint_})
        << "a mount point with a blank in it";
    // The mount is on partition 1, so the bytes of partition 2 have no user.
    EXPECT_TRUE(uses(Loop::kSecondStart * 512, Loop::kSecondSize * 512).empty());
}

TEST_F(DeviceUsersTest, AnExclusiveLockIsRefusedWhileAnotherProcessHoldsTheDiskOrAPartitionOpen)
{
    for (const bool partition : {false, true}) {
        SCOPED_TRACE(partition ? "a partition held" : "the disk held");
        DeviceHolder holder(partition ? loop_->partition(1) : loop_->device(), false);
        ASSERT_TRUE(holder.held());
        DWORD error = ERROR_SUCCESS;
        // The lock is asked for on the disk in both rounds, so a holder of just a partition must
        // block it too.
        EXPECT_EQ(Tovra::Platform::detail::lockDevice(loop_->device(), true, error), nullptr);
        EXPECT_EQ(error, ERROR_LOCK_VIOLATION);
        EXPECT_NE(Tovra::Platform::detail::lockDevice(loop_->device(), false, error), nullptr)
            << "a shared lock only keeps writers of the stand-in out";
        holder.release();
        // The same request succeeds once the holder is gone, which shows that the holder alone
        // caused the refusal.
        EXPECT_NE(Tovra::Platform::detail::lockDevice(loop_->device(), true, error), nullptr);
    }
    const int own = ::open(loop_->partition(2).c_str(), O_RDONLY | O_CLOEXEC);
    DWORD error = ERROR_SUCCESS;
    EXPECT_NE(Tovra::Platform::detail::lockDevice(loop_->device(), true, error), nullptr)
        << "this process's own descriptor";
    ::close(own);
}

} // namespace
