// Volumes in use by someone else, on a loop device of 512- or 4096-byte
// sectors partitioned through partx: a source mounted read-write or held
// open by another process is not captured, a destination that another
// process holds is not written, and the refusal names the device, the
// mount point and the process. A volume mounted read-only is captured.
#include "ImagingRun.h"
#include "SectorLoop.h"
#include "TestSupport/DeviceHolder.h"
#include "TestSupport/FileDigest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSourceRefused = "A source volume could not be locked";
constexpr const char* kSnapshotFailed = "Could not create a snapshot of the volume.";
constexpr const char* kDiskRefused = "The destination disk could not be locked";
constexpr const char* kVolumeRefused = "A destination volume could not be locked";
constexpr const char* kTable = "label: dos\nstart=1MiB, size=20MiB, type=83\nstart=21MiB, type=83\n";

using Holder = ::TestSupport::DeviceHolder;

class VolumesInUse : public ImagingRun, public ::testing::WithParamInterface<std::uint64_t> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"sfdisk", "partx", "losetup", "mkfs.ext4", "mount", "umount"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is needed";
        folder_.makeImage("disk.img", 64u << 20);
        loop_ = std::make_unique<SectorLoop>(path("disk.img"), GetParam());
        if (loop_->device().empty())
            GTEST_SKIP() << "no loop device can be had here";
        device_ = loop_->device();
        std::string reason;
        if (!partitionLoop(device_, kTable, 2, reason))
            GTEST_SKIP() << reason;
        partitioned_ = true;
        for (int number : {1, 2})
            // Initialised whole: no kernel thread writes the tables while mounted.
            ASSERT_EQ(
                runTool({"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", partition(number)})
                    .exitCode,
                0);
        fs::create_directories(path("mnt"));
        describe({device_});
    }
    void TearDown() override
    {
        unmount();
        if (partitioned_)
            runTool({"partx", "-d", device_});
        loop_.reset();
    }

    std::string partition(int number) const { return device_ + "p" + std::to_string(number); }
    std::string mountPoint() const { return path("mnt").string(); }
    void mount(int number, bool readOnly)
    {
        std::vector<std::string> command{"mount"};
        if (readOnly)
            command.push_back("-r");
        command.insert(command.end(), {partition(number), mountPoint()});
        const ProgramResult result = runTool(command);
        // The mounts of the test's namespace: whether the volume's last mount is still there.
        ASSERT_EQ(result.exitCode, 0) << result.output << readFile("/proc/self/mountinfo");
        mounted_ = true;
    }
    // Unmounted for sure: the file system's writes end with it. A busy
    // unmount (a probe of the device's change) is tried again.
    void unmount()
    {
        if (!mounted_)
            return;
        ProgramResult result;
        for (int i = 0; i < 600; ++i) {
            result = runTool({"umount", mountPoint()});
            if (result.exitCode == 0 || !mountedHere())
                break;
            ::usleep(50000);
        }
        EXPECT_FALSE(mountedHere()) << result.output << readFile("/proc/self/mountinfo");
        mounted_ = false;
    }
    bool mountedHere() const
    {
        const std::string mounts = readFile("/proc/mounts");
        return mounts.find(" " + mountPoint() + " ") != std::string::npos;
    }

    // Refused with the message and each line below it, nothing of the image
    // left, the run's exit code given.
    void expectRefused(const ProgramResult& result, int exitCode, const std::string& message,
                       const std::vector<std::string>& lines, const std::string& image = {}) const
    {
        EXPECT_EQ(result.exitCode, exitCode) << result.output;
        EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
        for (const std::string& line : lines)
            EXPECT_NE(result.output.find(message + "\n" + line), std::string::npos) << line << "\n" << result.output;
        if (!image.empty()) {
            EXPECT_FALSE(folder_.exists(image)) << result.output;
        }
    }
    static std::string heldBy(const std::string& device, const Holder& holder, bool writing)
    {
        return device + " is held open" + (writing ? " for writing" : "") + " by process " +
               std::to_string(holder.pid()) + " (sleep)";
    }
    ProgramResult capture(const std::string& image, const std::vector<std::string>& more = {},
                          const std::string& source = "1", const std::string& mode = "create")
    {
        fs::remove(path(image));
        std::vector<std::string> switches = more;
        switches.push_back("-clone,mode=" + mode + ",src=" + source + ",dst=C:\\" + image);
        return program(switches);
    }

    // The digest of the disk but partition 1 (1 MiB to 21 MiB).
    std::string outsideFirstPartition() const
    {
        return ::TestSupport::sha256Of(path("disk.img"), 0, 1u << 20) +
               ::TestSupport::sha256Of(path("disk.img"), 21u << 20, 43u << 20);
    }

    std::unique_ptr<SectorLoop> loop_;
    std::string device_;
    bool partitioned_ = false;
    bool mounted_ = false;
};

// A source mounted read-write or held open is refused before any image is
// written; read-only, or in use on another partition than the one
// captured, it is captured.
TEST_P(VolumesInUse, ASourceInUseIsNotCapturedAndAReadOnlyOneIs)
{
    {
        mount(1, false);
        const std::string line = partition(1) + " is mounted read-write on " + mountPoint();
        // The forced lock fails here, and so does the snapshot made instead.
        expectRefused(capture("a.tov"), 10, kSnapshotFailed, {line}, "a.tov");
        expectRefused(capture("a.tov", {"-NOVOLUMESNAPSHOT"}), 1, kSourceRefused, {line}, "a.tov");
        // A copy of every sector of the disk takes the volume as it changes.
        expectRefused(capture("ir.tov", {"-IR", "-NOVOLUMESNAPSHOT"}), 1, kSourceRefused, {line}, "ir.tov");
        const ProgramResult other = capture("p2.tov", {}, "1:2", "pcreate");
        EXPECT_EQ(other.exitCode, 0) << "the mounted partition is not captured: " << other.output;
        EXPECT_TRUE(folder_.exists("p2.tov"));
        // Nor is a CRC list made of a volume as it changes.
        const std::string list = ",crcfile=C:\\v.crc,vlist=C:\\v.ls";
        expectRefused(program({"-crc32,action=create,src=1" + list}), 10, kSnapshotFailed, {line}, "v.crc");
        expectRefused(program({"-NOVOLUMESNAPSHOT", "-crc32,action=create,src=1" + list}), 1, kSourceRefused, {line},
                      "v.crc");
        unmount();
    }
    {
        mount(1, true);
        for (const bool everySector : {false, true}) {
            const ProgramResult result = capture("ro.tov", everySector ? std::vector<std::string>{"-IR"}
                                                                       : std::vector<std::string>{});
            EXPECT_EQ(result.exitCode, 0) << result.output;
            EXPECT_TRUE(folder_.exists("ro.tov"));
        }
        unmount();
    }
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "a writer" : "a reader");
        const Holder holder(partition(2), writing);
        ASSERT_TRUE(holder.held()) << partition(2);
        expectRefused(capture("b.tov", {"-NOVOLUMESNAPSHOT"}), 1, kSourceRefused,
                      {heldBy(partition(2), holder, writing)}, "b.tov");
    }
    {
        // A reader of the whole disk changes none of its volumes.
        const Holder reader(device_, false);
        ASSERT_TRUE(reader.held()) << device_;
        const ProgramResult result = capture("c.tov");
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
    const ProgramResult free = capture("d.tov");
    EXPECT_EQ(free.exitCode, 0) << "nothing holds it now: " << free.output;
}

// A source in use, captured with and without -batch (nobody at a screen
// to answer): refused alike, with the same message naming the device and
// what holds it, the same exit code, and no image.
TEST_P(VolumesInUse, ASourceInUseIsRefusedAlikeWithAndWithoutBatch)
{
    for (const bool mounted : {true, false}) {
        SCOPED_TRACE(mounted ? "mounted read-write" : "held open");
        std::unique_ptr<Holder> holder;
        std::string line;
        if (mounted) {
            mount(1, false);
            line = partition(1) + " is mounted read-write on " + mountPoint();
        } else {
            holder = std::make_unique<Holder>(partition(1), false);
            ASSERT_TRUE(holder->held()) << partition(1);
            line = heldBy(partition(1), *holder, false);
        }
        for (const bool snapshot : {true, false}) {
            for (const bool batch : {true, false}) {
                SCOPED_TRACE(std::string(snapshot ? "" : "-NOVOLUMESNAPSHOT ") + (batch ? "-batch" : "no -batch"));
                fs::remove(path("a.tov"));
                std::vector<std::string> arguments;
                if (batch)
                    arguments.push_back("-batch");
                if (!snapshot)
                    arguments.push_back("-NOVOLUMESNAPSHOT");
                arguments.push_back("-clone,mode=create,src=1,dst=C:\\a.tov");
                const ProgramResult result = folder_.run(arguments, {"DISPLAY="});
                expectRefused(result, snapshot ? 10 : 1, snapshot ? kSnapshotFailed : kSourceRefused, {line},
                              "a.tov");
                EXPECT_EQ(result.output.find("inconsistent Linux partition"), std::string::npos) << result.output;
            }
        }
        unmount();
    }
}

// Restore, copy and partition restore onto the loop device while another
// process holds it, a partition of it, or a partition is mounted: refused
// with what holds it named, the device unchanged.
TEST_P(VolumesInUse, ADestinationInUseIsNotWritten)
{
    {
        const ProgramResult made = capture("a.tov");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    // The copy's source: disk 2, a disk image file holding the same bytes.
    fs::copy_file(path("disk.img"), path("source.img"));
    describe({device_, path("source.img").string()});
    struct Operation {
        const char* name;
        std::string clone;
        const char* refusal;
    };
    const Operation operations[] = {
        {"restore", "-clone,mode=load,src=C:\\a.tov,dst=1", kDiskRefused},
        {"copy", "-clone,mode=copy,src=2,dst=1", kDiskRefused},
        {"partition restore", "-clone,mode=pload,src=C:\\a.tov:1,dst=1:2", kVolumeRefused},
    };
    struct Use {
        const char* name;
        std::string device;
        bool writing;
    };
    const Use uses[] = {
        {"the disk read", device_, false},
        {"the disk written", device_, true},
        {"a partition read", partition(1), false},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        const std::string before = sha256(path("disk.img"));
        for (const Use& use : uses) {
            SCOPED_TRACE(use.name);
            const Holder holder(use.device, use.writing);
            ASSERT_TRUE(holder.held()) << use.device;
            expectRefused(program({operation.clone}), 1, operation.refusal, {heldBy(use.device, holder, use.writing)});
            EXPECT_EQ(sha256(path("disk.img")), before) << "nothing is written";
        }
        // The mounted file system writes its own partition: the rest stays.
        mount(1, false);
        const std::string outside = outsideFirstPartition();
        expectRefused(program({operation.clone}), 1, operation.refusal,
                      {partition(1) + " is mounted read-write on " + mountPoint()});
        EXPECT_EQ(outsideFirstPartition(), outside) << "nothing is written";
        unmount();
    }
    // The probes the last unmount set off are over before the disk is locked.
    if (toolAvailable("udevadm"))
        runTool({"udevadm", "settle", "--timeout=30"});
    const ProgramResult free = program({"-clone,mode=load,src=C:\\a.tov,dst=1"});
    EXPECT_EQ(free.exitCode, 0) << "nothing holds it now: " << free.output;
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, VolumesInUse, ::testing::Values(512u, 4096u),
                         [](const ::testing::TestParamInfo<std::uint64_t>& info) {
                             return "Sectors" + std::to_string(info.param);
                         });

} // namespace
} // namespace Tovra::Testing
