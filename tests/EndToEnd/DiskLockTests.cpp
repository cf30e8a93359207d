// Two runs on one disk at once, on a disk image file and on a loop device:
// the first is held still (SIGSTOP) once it is reading or writing the disk,
// the second runs to its end meanwhile and is refused with the lock message
// and exit code 1, having written nothing; the first then ends and its
// result passes e2fsck. Two captures of one disk both run. A disk whose
// partition is mounted is refused as a restore's or copy's destination and
// keeps its bytes and its mount. A loop device and the file it reads are one
// disk: a run on one name is refused while another holds the other.
#include "ExtTools.h"
#include "ImagingRun.h"
#include "LvmTools.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kPartSectors = 40 * kMiB / kSector;
constexpr std::uint64_t kDiskBytes = 48 * kMiB;
// What the first run has read or written when it is held.
constexpr std::uint64_t kUnderWayBytes = 4 * kMiB;

constexpr const char* kDiskRefused = "The destination disk could not be locked";
constexpr const char* kSourceRefused = "A source volume could not be locked";
constexpr const char* kVolumeRefused = "A destination volume could not be locked";

enum class Operation { Capture, Restore, Copy };

struct Pair {
    const char* name;
    Operation first;
    Operation second;
    const char* refusal; // of the second; none: both run
    bool loop;           // the shared disk is a loop device
    bool itsFile = false; // the second run names the loop device's file instead
};

const Pair kPairs[] = {
    {"RestoreThenRestore", Operation::Restore, Operation::Restore, kDiskRefused, false},
    {"RestoreThenCopy", Operation::Restore, Operation::Copy, kDiskRefused, false},
    {"CopyThenRestore", Operation::Copy, Operation::Restore, kDiskRefused, false},
    {"RestoreThenCapture", Operation::Restore, Operation::Capture, kSourceRefused, false},
    {"CaptureThenRestore", Operation::Capture, Operation::Restore, kDiskRefused, false},
    {"CaptureThenCapture", Operation::Capture, Operation::Capture, nullptr, false},
    {"LoopRestoreThenRestore", Operation::Restore, Operation::Restore, kDiskRefused, true},
    {"LoopRestoreThenCopy", Operation::Restore, Operation::Copy, kDiskRefused, true},
    {"LoopCaptureThenRestore", Operation::Capture, Operation::Restore, kDiskRefused, true},
    {"LoopRestoreThenRestoreOfItsFile", Operation::Restore, Operation::Restore, kDiskRefused, true, true},
    {"LoopCopyThenCaptureOfItsFile", Operation::Copy, Operation::Capture, kSourceRefused, true, true},
    {"LoopCaptureThenRestoreOfItsFile", Operation::Capture, Operation::Restore, kDiskRefused, true, true},
};

void PrintTo(const Pair& p, std::ostream* out)
{
    *out << p.name;
}

std::uint64_t allocatedBytes(const fs::path& file)
{
    struct stat s {};
    return ::stat(file.c_str(), &s) == 0 ? static_cast<std::uint64_t>(s.st_blocks) * 512 : 0;
}

// Of an image file or a block device.
std::string digestOf(const fs::path& disk)
{
    const ProgramResult result = runTool({"sha256sum", disk.string()});
    return result.exitCode == 0 ? result.output.substr(0, result.output.find(' ')) : "unreadable: " + result.output;
}

std::string tableScript()
{
    return "label: dos\nstart=" + std::to_string(kStart) + ", size=" + std::to_string(kPartSectors) + ", type=83\n";
}

bool hasEnded(int pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

class DiskLock : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "e2fsck", "sfdisk"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    // source.img: one ext4 partition holding 24 MiB of random bytes.
    void makeSource()
    {
        const fs::path tree = path("tree");
        fs::create_directories(tree);
        writeFile(tree / "big", randomBytes(24 * kMiB, 11));
        writeFile(tree / "small", "small\n");
        const fs::path part = folder_.makeImage("part.img", kPartSectors * kSector);
        ASSERT_TRUE(shellOk("mke2fs -q -F -t ext4 -d " + quoted(tree) + " " + quoted(part) + " 2>&1"));
        const fs::path disk = folder_.makeImage("source.img", kDiskBytes);
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, tableScript()).exitCode, 0);
        copySectors(part, 0, disk, kStart, kPartSectors);
        fs::remove(part);
        fs::remove_all(tree);
    }

    // The switches of a run on the shared disk (disk 2), disk 1 the source
    // of a copy; a capture writes the image named.
    static std::vector<std::string> switchesOf(Operation run, const std::string& image)
    {
        switch (run) {
        case Operation::Capture:
            return {"-clone,mode=create,src=2,dst=C:\\" + image};
        case Operation::Restore:
            return {"-clone,mode=load,src=C:\\a.tov,dst=2"};
        case Operation::Copy:
            return {"-clone,mode=copy,src=1,dst=2"};
        }
        return {};
    }

    // Starts the run and holds it still once under way() says it reads or
    // writes the disk; false when it ended first.
    template <typename UnderWay>
    bool startAndHold(const std::vector<std::string>& switches, UnderWay underWay)
    {
        std::vector<std::string> arguments{"-batch"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        pid_ = folder_.start(arguments);
        if (pid_ <= 0)
            return false;
        // The bound only keeps a run that never starts from hanging the suite.
        for (int i = 0; i < 600000 && !hasEnded(pid_); ++i) {
            if (underWay()) {
                if (::kill(pid_, SIGSTOP) != 0)
                    return false;
                siginfo_t info{};
                // Stopped: its transfers under way have ended.
                return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOWAIT) == 0 &&
                       info.si_code == CLD_STOPPED;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    ProgramResult resumeAndFinish()
    {
        ::kill(pid_, SIGCONT);
        pid_ = -1;
        return folder_.finish();
    }

    void TearDown() override
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::kill(pid_, SIGCONT);
            folder_.finish();
        }
        ImagingRun::TearDown();
    }

    // The ext4 partition of a disk (image file or block device) passes e2fsck.
    void expectCleanPartition(const fs::path& disk)
    {
        const fs::path part = path("check.img");
        fs::remove(part);
        copySectors(disk, kStart, part, 0, kPartSectors);
        std::string fsck;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(part) + " 2>&1", &fsck)) << fsck;
        fs::remove(part);
    }

    int pid_ = -1;
};

class TwoRuns : public DiskLock, public ::testing::WithParamInterface<Pair> {};

TEST_P(TwoRuns, TheSecondIsRefusedAndWritesNothingAndTheFirstEndsSound)
{
    const Pair& p = GetParam();
    makeSource();
    if (HasFatalFailure())
        return;
    const fs::path shared = folder_.makeImage("shared.img", kDiskBytes);
    describe({path("source.img").string(), shared.string()});
    if (p.first == Operation::Restore || p.second == Operation::Restore) {
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
    }
    if (p.first == Operation::Capture) {
        // What the captures read: the source's disk.
        copySectors(path("source.img"), 0, shared, 0, kDiskBytes / kSector);
    } else if (p.loop) {
        // A table for partx; the restore or copy writes its own.
        ASSERT_EQ(runTool({"sfdisk", "-q", shared.string()}, tableScript()).exitCode, 0);
    }
    std::optional<LvmTest::LoopDisk> loop;
    fs::path disk = shared;
    if (p.loop) {
        if (::geteuid() != 0 || !toolAvailable("losetup") || !toolAvailable("partx"))
            GTEST_SKIP() << "loop devices need root, losetup and partx";
        loop.emplace(shared);
        if (!loop->attached())
            GTEST_SKIP() << "no loop device can be had";
        disk = loop->device();
        describe({path("source.img").string(), disk.string()});
    }

    const std::uint64_t blank = allocatedBytes(shared);
    auto underWay = [&] {
        if (p.first == Operation::Capture)
            return allocatedBytes(path("b.tov")) >= kUnderWayBytes;
        return allocatedBytes(shared) >= blank + kUnderWayBytes;
    };
    if (p.first != Operation::Capture && blank >= kUnderWayBytes)
        GTEST_SKIP() << "the folder's file system does not keep a blank image sparse";
    const bool held = startAndHold(switchesOf(p.first, "b.tov"), underWay);
    ASSERT_TRUE(held) << "the first run ended before it was held\n" << resumeAndFinish().output;

    const std::string before = digestOf(disk);
    if (p.itsFile)
        describe({path("source.img").string(), shared.string()});
    const ProgramResult second = program(switchesOf(p.second, "c.tov"));
    if (p.refusal != nullptr) {
        EXPECT_EQ(second.exitCode, 1) << second.output;
        EXPECT_NE(second.output.find(p.refusal), std::string::npos) << second.output;
        EXPECT_EQ(digestOf(disk), before) << "the refused run wrote the disk";
        EXPECT_FALSE(folder_.exists("c.tov")) << "the refused capture left an image";
    } else {
        EXPECT_EQ(second.exitCode, 0) << second.output;
    }

    const ProgramResult first = resumeAndFinish();
    ASSERT_EQ(first.exitCode, 0) << first.output;
    if (p.first != Operation::Capture) {
        expectCleanPartition(disk);
        return;
    }
    // Each image the captures made restores a sound filesystem.
    for (const char* image : {"b.tov", "c.tov"}) {
        if (!folder_.exists(image))
            continue;
        const fs::path check = folder_.makeImage("restored.img", kDiskBytes);
        describe({path("source.img").string(), check.string()});
        const ProgramResult restore = program({"-clone,mode=load,src=C:\\" + std::string(image) + ",dst=2"});
        EXPECT_EQ(restore.exitCode, 0) << image << "\n" << restore.output;
        expectCleanPartition(check);
        fs::remove(check);
    }
}

INSTANTIATE_TEST_SUITE_P(OnOneDisk, TwoRuns, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

struct MountedCase {
    const char* name;
    const char* switches;
    const char* refusal;
};

const MountedCase kMountedCases[] = {
    {"Restore", "-clone,mode=load,src=C:\\a.tov,dst=2", kDiskRefused},
    {"Copy", "-clone,mode=copy,src=1,dst=2", kDiskRefused},
    {"PartitionRestore", "-clone,mode=prestore,src=C:\\a.tov:1,dst=2:1", kVolumeRefused},
};

void PrintTo(const MountedCase& c, std::ostream* out)
{
    *out << c.name;
}

class MountedDestination : public DiskLock, public ::testing::WithParamInterface<MountedCase> {
protected:
    void TearDown() override
    {
        if (!mountPoint_.empty())
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
        loop_.reset();
        DiskLock::TearDown();
    }

    std::optional<LvmTest::LoopDisk> loop_;
    std::string mountPoint_;
};

TEST_P(MountedDestination, IsRefusedAndKeepsItsBytesAndItsMount)
{
    const MountedCase& c = GetParam();
    if (::geteuid() != 0 || !toolAvailable("losetup") || !toolAvailable("partx"))
        GTEST_SKIP() << "loop devices need root, losetup and partx";
    makeSource();
    if (HasFatalFailure())
        return;
    describe({path("source.img").string()});
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;

    // The destination: the source's disk, its partition mounted read-only.
    const fs::path image = path("mounted.img");
    fs::copy_file(path("source.img"), image);
    loop_.emplace(image);
    if (!loop_->attached())
        GTEST_SKIP() << "no loop device with partitions can be had";
    for (int i = 0; i < 200 && !fs::exists(loop_->partition(1)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    mountPoint_ = path("mnt").string();
    fs::create_directories(mountPoint_);
    if (::mount(loop_->partition(1).c_str(), mountPoint_.c_str(), "ext4", MS_RDONLY, nullptr) != 0) {
        mountPoint_.clear();
        GTEST_SKIP() << "the partition cannot be mounted here";
    }
    describe({path("source.img").string(), loop_->device()});
    const std::string before = digestOf(loop_->device());

    const ProgramResult result = program({c.switches});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(c.refusal), std::string::npos) << result.output;
    EXPECT_EQ(digestOf(loop_->device()), before) << "the refused run wrote the disk";
    EXPECT_EQ(readFile(fs::path(mountPoint_) / "small"), "small\n") << "the mount is gone";

    ASSERT_EQ(::umount2(mountPoint_.c_str(), 0), 0);
    mountPoint_.clear();
    std::string fsck;
    EXPECT_TRUE(shellOk("e2fsck -fn " + loop_->partition(1) + " 2>&1", &fsck)) << fsck;
}

INSTANTIATE_TEST_SUITE_P(LoopDevice, MountedDestination, ::testing::ValuesIn(kMountedCases),
                         [](const ::testing::TestParamInfo<MountedCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Tovra::Testing
