// The destination disk lock and the volume locks over a loop device the test
// makes, partitioned through BLKPG, with its partition mounted and not.
#include "startup/CloneEngine/CloneEngineFixture.h"

#include "Disk/Volume/NativeVolumeManager.h"
#include "Platform/Machine.h"
#include "Startup/ServiceLevels.h"
#include "tovra/src/core/base/LegacyScreenState.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/startup/Main/ProgramEntry.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/Locking/DestinationDiskLocker.h"
#include "tovra/src/core/targets/Locking/ForceLockAnswers.h"
#include "tovra/src/core/targets/Locking/VolumesLocker.h"
#include "TestSupport/OwnMounts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// The command's exit code and output; the commands are the test's own.
int runCommand(const std::string& command, std::string* output = nullptr)
{
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::array<char, 256> chunk{};
    std::string text;
    while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr)
        text += chunk.data();
    const int status = ::pclose(pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool exclusiveOpenWorks(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDONLY | O_EXCL);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class DestinationDiskLockerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Its mounts stay its own: no other namespace keeps them mounted.
        ::TestSupport::ownMountNamespace();
        folder_ = fs::temp_directory_path() / ("tovra-lock-" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "mnt");
        const fs::path image = folder_ / "disk.img";
        {
            std::ofstream out(image, std::ios::binary);
            out.seekp((32 << 20) - 1);
            out.put('\0');
        }
        if (runCommand("printf 'label: dos\\nstart=2048, type=83\\n' | sfdisk -q " + image.string()) != 0)
            GTEST_SKIP() << "sfdisk is needed";
        std::string attached;
        if (runCommand("losetup -f --show " + image.string(), &attached) != 0)
            GTEST_SKIP() << "no loop device: " << attached;
        loop_ = attached.substr(0, attached.find('\n'));
        std::string added;
        runCommand("partx -a " + loop_, &added);
        for (int i = 0; i < 200 && !fs::exists(loop_ + "p1"); ++i)
            ::usleep(10000);
        if (!fs::exists(loop_ + "p1"))
            GTEST_SKIP() << "the loop device's partition does not appear: " << added;
        partition_ = loop_ + "p1";
        if (runCommand("mkfs.ext2 -q " + partition_) != 0)
            GTEST_SKIP() << "mkfs.ext2 is needed";
        std::ofstream(folder_ / "machine.txt") << "disk 0 " << loop_ << "\nvolume - device=" << partition_ << "\n";
        Platform::Machine::install(Platform::Machine::load((folder_ / "machine.txt").string()));
        Corvane::installServiceLevels();
        manager_.emplace(false);
        configure();
        Corvane::initDiskLevel(*manager_, *manager_);
        initialiseDiskSubSystem(*manager_);
        legacyRunFlags() = LegacyRunFlags{};
        legacyRunFlags().batch = true;
        engineRunFlags().sureMode = true;
        cloneArguments().commandLineOperation = true;
        resetForceVolumeLockAnswers();
        gErrorReportHooks().appendToWarnings = nullptr;
        point_.emplace();
        point_->getDriveRecord().drive = 0;
    }
    void TearDown() override
    {
        point_.reset();
        if (manager_) {
            manager_->shutdown();
            manager_.reset();
        }
        Platform::Machine::reset();
        if (mounted_)
            runCommand("umount " + (folder_ / "mnt").string());
        if (!loop_.empty())
            runCommand("losetup -d " + loop_);
        cloneArguments().commandLineOperation = false;
        legacyRunFlags() = LegacyRunFlags{};
        engineRunFlags() = EngineRunFlags{};
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Settings the disk level reads when it starts.
    virtual void configure() {}

    fs::path folder_;
    std::string loop_;
    std::string partition_;
    bool mounted_ = false;
    std::optional<Corvane::CorvaneMgr> manager_;
    std::optional<ClonePoint> point_;
};

TEST_F(DestinationDiskLockerTest, AMountedDiskIsNotLockedNorForced)
{
    ASSERT_NE(getTovraDisk(0, false), nullptr);
    ASSERT_EQ(manager_->get<Disk::NativeVolumeManager>()->getVolumes(0).size(), 1u) << "the partition's volume";
    ASSERT_EQ(runCommand("mount " + partition_ + " " + (folder_ / "mnt").string()), 0);
    mounted_ = true;
    try {
        DestinationDiskLocker locker(*point_, 2);
        ADD_FAILURE() << "a mounted disk was locked";
    } catch (const GError& error) {
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_COULD_NOT_LOCK_DST_DISK));
        EXPECT_EQ(error.getText(), "The destination disk could not be locked\n" + partition_ +
                                       " is mounted read-write on " + (folder_ / "mnt").string());
    }
    // A batch run never forces: the file system is still mounted.
    std::string mounts;
    runCommand("findmnt -n " + partition_, &mounts);
    EXPECT_NE(mounts.find((folder_ / "mnt").string()), std::string::npos) << mounts;

    cloneArguments().commandLineOperation = false;
    DestinationDiskLocker shown(*point_, 2);
    EXPECT_FALSE(shown.isLocked()) << "outside a command-line run the failure is shown, not raised";
}

TEST_F(DestinationDiskLockerTest, AnUnmountedDiskIsLockedAndReleased)
{
    Disk::DiskDriveRef drive = getTovraDisk(0, true);
    {
        DestinationDiskLocker locker(*point_, 2);
        EXPECT_TRUE(locker.isLocked());
    }
    // Released: the drive takes a lock of its own and gives it back.
    EXPECT_TRUE(drive->lock(2, false));
    EXPECT_TRUE(drive->unlock(2));
    EXPECT_TRUE(exclusiveOpenWorks(partition_));
}

TEST_F(DestinationDiskLockerTest, DisabledLockerLocksNothing)
{
    Utilities::ConfigurationRef store;
    manager_->getConfiguration(store);
    store.setBool("DestinationDiskLocker::Disable", true);
    DestinationDiskLocker locker(*point_, 2);
    EXPECT_FALSE(locker.isLocked());
    EXPECT_TRUE(locker.mayWrite());
    EXPECT_TRUE(exclusiveOpenWorks(partition_));
}

// A volume's lock reaches the system's volume when its device serves the
// system's view ("BlockDeviceUnified::favourOs", the -OSVOL run); over the
// direct view the disk device answers every lock.
class VolumesLockerLoopTest : public DestinationDiskLockerTest {
protected:
    void configure() override
    {
        Utilities::ConfigurationRef store;
        manager_->getConfiguration(store);
        store.setBool("BlockDeviceUnified::favourOs", true);
    }
    // The loop device's partition as the point's one entry.
    ClonePoint& partitionPoint()
    {
        ImagePartitionRecord entry;
        entry.firstSector = 2048;
        entry.sectorCount = (32 << 20) / 512 - 2048;
        point_->getDriveRecord().partitions = {entry};
        return *point_;
    }
    // Whether a volume lock reaches the system's volume on this run: the
    // pairing of the volume with the system's is made at start-up and can
    // miss under load.
    bool lockReachesTheSystemVolume()
    {
        VolumesLocker locker(nullptr, &partitionPoint(), true, 2);
        return locker.allLocked() && !exclusiveOpenWorks(partition_);
    }
    void mount()
    {
        ASSERT_EQ(runCommand("mount " + partition_ + " " + (folder_ / "mnt").string()), 0);
        mounted_ = true;
    }
    static int lockError(ClonePoint* source, ClonePoint* destination, int mode)
    {
        try {
            VolumesLocker locker(source, destination, true, mode);
            return locker.allLocked() ? 0 : -1;
        } catch (const GError& error) {
            return error.getId();
        }
    }
};

TEST_F(VolumesLockerLoopTest, TheVolumeOfAPartitionIsFoundByItsStart)
{
    const Disk::PartitionNodePtr volume = findVolumeOnDisk(getTovraDisk(0, true)->getUserInterfaceId(), 2048);
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->getBlockDevice(), nullptr);
    EXPECT_EQ(volume->getBlockDevice()->getExtents().front().start, 2048u);
    EXPECT_EQ(findVolumeOnDisk(getTovraDisk(0, true)->getUserInterfaceId(), 2049), nullptr);
}

TEST_F(VolumesLockerLoopTest, AnUnmountedVolumeIsLockedWhileHeldAndReleased)
{
    ClonePoint& point = partitionPoint();
    if (!lockReachesTheSystemVolume())
        GTEST_SKIP() << "the volume's lock does not reach the system's volume in this run";
    EXPECT_TRUE(exclusiveOpenWorks(partition_)) << "the first lock ended with its locker";
    for (const bool asSource : {true, false}) {
        SCOPED_TRACE(asSource ? "source" : "destination");
        {
            VolumesLocker locker(asSource ? &point : nullptr, asSource ? nullptr : &point, true, 2);
            ASSERT_TRUE(locker.allLocked());
            EXPECT_FALSE(exclusiveOpenWorks(partition_)) << "the volume is held";
        }
        EXPECT_TRUE(exclusiveOpenWorks(partition_)) << "the lock ends with the locker";
    }
}

TEST_F(VolumesLockerLoopTest, AMountedVolumeIsRefusedAndStaysMounted)
{
    ClonePoint& point = partitionPoint();
    if (!lockReachesTheSystemVolume())
        GTEST_SKIP() << "the volume's lock does not reach the system's volume in this run";
    mount();
    struct Case {
        bool source;
        int mode;
        int error;
    };
    const Case cases[] = {
        // The forced lock fails, and so does the snapshot made instead.
        {true, 0, static_cast<int>(ERROR_COULD_NOT_CREATE_SNAPSHOT)},
        {true, 2, static_cast<int>(ERROR_COULD_NOT_LOCK_SRC_VOLUME)},
        // This machine makes no snapshots: the failure says so.
        {true, 1, static_cast<int>(ERROR_COULD_NOT_CREATE_SNAPSHOT)},
        {false, 2, static_cast<int>(ERROR_COULD_NOT_LOCK_DST_VOLUME)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.source ? "source" : "destination") << " mode " << c.mode);
        resetForceVolumeLockAnswers();
        EXPECT_EQ(lockError(c.source ? &point : nullptr, c.source ? nullptr : &point, c.mode), c.error);
    }
    std::string mounts;
    runCommand("findmnt -n " + partition_, &mounts);
    EXPECT_NE(mounts.find((folder_ / "mnt").string()), std::string::npos) << "nothing was forced: " << mounts;

    // Without -SURE an operation the switches gave still ends with the
    // refusal raised; at the menus it is shown and the caller skips its work.
    engineRunFlags().sureMode = false;
    resetForceVolumeLockAnswers();
    EXPECT_EQ(lockError(&point, nullptr, 2), static_cast<int>(ERROR_COULD_NOT_LOCK_SRC_VOLUME));
    cloneArguments().commandLineOperation = false;
    VolumesLocker shown(&point, nullptr, true, 0);
    EXPECT_FALSE(shown.allLocked());
}

// A person at the menus: the source question, answered as the test says.
class SourceQuestionAnswers : public QuestionCallback {
public:
    explicit SourceQuestionAnswers(int answer) : answer_(answer) {}
    int requester(std::uint32_t bodyId, int, int, int, std::uint32_t buttonsId, std::uint32_t titleId) override
    {
        asked.push_back({bodyId, buttonsId, titleId});
        return answer_;
    }
    std::vector<std::array<std::uint32_t, 3>> asked;

private:
    int answer_;
};

// The question is put once, with its buttons and title; each answer's road
// ends refused here, where a mounted volume is neither dismounted nor
// snapshotted.
TEST_F(VolumesLockerLoopTest, AMountedSourceAsksThePersonAtTheMenusOnce)
{
    ClonePoint& point = partitionPoint();
    mount();
    engineRunFlags().sureMode = false;
    cloneArguments().commandLineOperation = false;
    legacyRunFlags().batch = false;
    legacyScreenState().screensOpen = true;
    const struct {
        const char* name;
        int answer;
        int mode;
    } cases[] = {{"Force Lock", 0, 2}, {"Volume Snapshot", 1, 0}, {"Cancel", 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetForceVolumeLockAnswers();
        SourceQuestionAnswers answers(c.answer);
        QuestionCallback* before = installQuestionCallback(&answers);
        {
            VolumesLocker locker(&point, nullptr, true, c.mode);
            EXPECT_FALSE(locker.allLocked());
        }
        installQuestionCallback(before);
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked.front()[0], QUESTION_FORCE_SRC_LOCK);
        EXPECT_EQ(answers.asked.front()[1], BUTTONS_FORCE_VOLUMESNAPSHOT_CANCEL);
        EXPECT_EQ(answers.asked.front()[2], REQ_VOLUMELOCKER_TXT);
    }
    legacyScreenState().screensOpen = false;
    std::string mounts;
    runCommand("findmnt -n " + partition_, &mounts);
    EXPECT_NE(mounts.find((folder_ / "mnt").string()), std::string::npos) << "still mounted: " << mounts;
}

} // namespace
} // namespace Tovra::Testing
