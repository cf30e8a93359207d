// The start-up check of the running system's volumes against the volumes
// read from the disks: a machine whose views agree runs as before; one whose
// system sees another layout than the disk holds asks, and without an answer
// the run ends before anything is written.
#include "ImagingRun.h"
#include "LvmTools.h"
#include "ProgramScreen.h"

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

constexpr const char* kQuestion =
    "Tovra has detected an inconsistency between the volumes detected on disk and the OS volumes.  On Vista this "
    "could lead to write failures.  Rebooting should fix this problem.  Do you wish to continue?";
constexpr const char* kError = "Tovra has detected an inconsistency between the volumes detected on disk and the OS "
                               "volumes.  Rebooting the system should fix this problem.";

// One FAT16 partition at 2048 on a 16 MiB MBR disk.
Disk oneFatPartition()
{
    return Disk{false,
                16u << 20,
                "label: dos\nstart=2048, size=16384, type=6\n",
                {{Kind::Fat16, 2048, 16384, {{"A.TXT", "the first file\n"}}}}};
}

class OsVolumeConsistency : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        makeDisk("source.img", oneFatPartition());
    }

    // A capture of disk 1 that should have gone on: its image is there.
    void expectWentOn(const ProgramResult& result) const
    {
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find(kQuestion), std::string::npos) << result.output;
        EXPECT_TRUE(folder_.exists("a.tov")) << result.output;
    }

    // The question came and, with nobody to say yes, the run ended.
    void expectRefused(const ProgramResult& result) const
    {
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find(kQuestion), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(std::string("ABORT: 57742, ") + kError), std::string::npos) << result.output;
        EXPECT_FALSE(folder_.exists("a.tov")) << result.output;
        ASSERT_TRUE(folder_.exists("TOVRAERR.TXT"));
        EXPECT_NE(folder_.read("TOVRAERR.TXT").find(kError), std::string::npos);
    }

    ProgramResult capture(bool batch, const std::vector<std::string>& more = {})
    {
        std::filesystem::remove(path("a.tov"));
        std::filesystem::remove(path("TOVRAERR.TXT"));
        std::vector<std::string> switches = more;
        switches.push_back("-clone,mode=create,src=1,dst=C:\\a.tov");
        return program(switches, batch);
    }
};

TEST_F(OsVolumeConsistency, AgreeingOrUncheckedMachinesRunAsBeforeAndADisagreementAsksFirst)
{
    folder_.makeImage("other.img", 4u << 20);
    struct Case {
        const char* what;
        std::string volumes;
        std::vector<std::string> switches;
        bool batch;
        bool refused;
    };
    const std::string wholeDisk = "volume D: device=\"" + path("source.img").string() + "\"\n";
    const Case cases[] = {
        {"no system volume on the disk", "", {}, false, false},
        {"a system volume on no disk of the machine", "volume E: device=other.img\n", {}, false, false},
        // The system sees one volume over the whole partitioned disk.
        {"a disagreement in a batch run goes on", wholeDisk, {}, true, false},
        {"a disagreement asked with nobody to answer", wholeDisk, {}, false, true},
        {"a disagreement of a known cause goes on unasked",
         wholeDisk,
         {"-CSB=:Disk::OsKestrowInconsistent=true"},
         false,
         false},
        {"the system's volumes ignored", wholeDisk, {"-NNV"}, false, false},
        {"a system older than Vista is not checked", wholeDisk + "windows 5.1.2600\n", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        describe({path("source.img").string()}, c.volumes);
        const ProgramResult result = capture(c.batch, c.switches);
        if (c.refused)
            expectRefused(result);
        else
            expectWentOn(result);
    }
}

// A disk without a table, whose filesystem the system sees as the volume
// over the whole disk, as the program does.
TEST_F(OsVolumeConsistency, AFilesystemOnTheWholeDiskAgrees)
{
    const auto disk = folder_.makeImage("whole.img", 16u << 20);
    ASSERT_EQ(runTool({"mkfs.fat", "-F", "16", disk.string()}).exitCode, 0);
    describe({disk.string()}, "volume D: device=\"" + disk.string() + "\"\n");
    const ProgramResult result = capture(false);
    expectWentOn(result);
}

// The disk a loop device with its partitions: the system's volume is the
// kernel's partition. After the table on the disk moved the partition behind
// the kernel's back (to a type copied sector by sector), the two views
// disagree until the kernel reads it again.
TEST_F(OsVolumeConsistency, TheKernelsPartitionAgreesUntilTheTableMovesBehindItsBack)
{
    for (const char* tool : {"losetup", "partx"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    LvmTest::LoopDisk loop(path("source.img"));
    if (!loop.attached())
        GTEST_SKIP() << "no loop device with partitions can be had";
    const std::string name = loop.device().substr(loop.device().rfind('/') + 1);
    const auto kernelStart = [&] { return readFile("/sys/class/block/" + name + "p1/start"); };
    for (int i = 0; i < 500 && (kernelStart() != "2048\n" || !std::filesystem::exists(loop.partition(1))); ++i)
        ::usleep(10000);
    if (kernelStart() != "2048\n" || !std::filesystem::exists(loop.partition(1)))
        GTEST_SKIP() << "the loop device's partition does not appear";
    describe({loop.device()}, "volume D: device=" + loop.partition(1) + "\n");
    expectWentOn(capture(false));

    ASSERT_EQ(runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", loop.device()},
                      "label: dos\nstart=4096, size=16384, type=83\n")
                  .exitCode,
              0);
    if (kernelStart() != "2048\n")
        GTEST_SKIP() << "the kernel read the new table at once";
    expectRefused(capture(false));
    expectWentOn(capture(true));
}

// The question on the screen, the program in its window on Xvfb: Yes goes
// on, No ends the run with the user error.
class OsVolumeConsistencyScreen : public OsVolumeConsistency {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, imagemagick)";
        OsVolumeConsistency::SetUp();
        if (IsSkipped())
            return;
        describe({path("source.img").string()}, "volume D: device=\"" + path("source.img").string() + "\"\n");
        screen_ = std::make_unique<ProgramScreen>(path("."));
        ASSERT_TRUE(screen_->open()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        if (started_)
            ::kill(program_, SIGKILL), folder_.finish();
        if (screen_)
            screen_->close();
    }

    // The capture in its window, waiting at the question; then the answer.
    void startAndAnswer(const std::string& key)
    {
        screen_->forgetWindow();
        program_ = folder_.start({"-clone,mode=create,src=1,dst=C:\\a.tov"});
        ASSERT_GT(program_, 0);
        started_ = true;
        screen_->follow(program_);
        ASSERT_TRUE(screen_->findWindow()) << stopAndTell(folder_, program_);
        screen_->settle();
        screen_->keys(key);
    }
    // The key that answers the notice at the end, until the run ends.
    ProgramResult finish(const std::string& key)
    {
        started_ = false;
        return endWithKey(*screen_, folder_, program_, key);
    }

    std::unique_ptr<ProgramScreen> screen_;
    int program_ = -1;
    bool started_ = false;
};

TEST_F(OsVolumeConsistencyScreen, YesGoesOnAndNoEndsTheRun)
{
    ASSERT_NO_FATAL_FAILURE(startAndAnswer("y"));
    screen_->keys("n"); // the compression question
    screen_->keys("y"); // the capture's own proceed question
    ProgramResult result = finish("c");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(folder_.exists("a.tov")) << result.output;

    std::filesystem::remove(path("a.tov"));
    ASSERT_NO_FATAL_FAILURE(startAndAnswer("n"));
    result = finish("Return");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(kError), std::string::npos) << result.output;
    EXPECT_FALSE(folder_.exists("a.tov")) << result.output;
}

} // namespace
} // namespace Tovra::Testing
