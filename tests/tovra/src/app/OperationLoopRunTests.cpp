// The operation loop as a user runs it: one cycle for a command-line
// operation, a script's lines and the statistics report.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace Tovra::Testing {
namespace {

// An operation that reaches the loop and fails there.
constexpr const char kFailingOperation[] = "-clone,mode=restore,src=C:\\missing.tov,dst=1";
constexpr const char kFailure[] = "Cannot open image file C:\\missing.tov [Win32 error";

class OperationLoopRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_.makeImage("disk0.img", 8 << 20);
        folder_.makeImage("disk1.img", 8 << 20);
        std::filesystem::create_directory(folder_.file("c"));
        folder_.write("machine.txt", "disk 0 disk0.img\ndisk 1 disk1.img\nvolume C: dir=c\n");
    }
    ProgramFolder folder_;
};

TEST_F(OperationLoopRun, CommandLineOperationRunsOneCycleAndEndsWithItsError)
{
    const ProgramResult result = folder_.run({"-batch", "-PD", kFailingOperation});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(kFailure), std::string::npos) << result.output;
    // The statistics come after the loop, also when it ended by an error.
    ASSERT_TRUE(folder_.exists("TVRASTAT.TXT"));
    const std::string stats = folder_.read("TVRASTAT.TXT");
    EXPECT_NE(stats.find("Stats Dump"), std::string::npos) << stats;
    EXPECT_NE(stats.find("Source Point"), std::string::npos) << stats;
}

TEST_F(OperationLoopRun, BlindRunSaysFinishedAfterTheLoop)
{
    const ProgramResult result = folder_.run({"-BLIND", kFailingOperation});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("\nFinished.\n"), std::string::npos) << result.output;
}

TEST_F(OperationLoopRun, StatisticsOnlyRunWritesTheNamedReportAndRunsNoOperation)
{
    const ProgramResult result = folder_.run({"-DD", kFailingOperation});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(folder_.exists("TVRASTAT.TXT")) << result.output;
    EXPECT_EQ(result.output.find(kFailure), std::string::npos) << result.output;
}

TEST_F(OperationLoopRun, ScriptRunsOneCyclePerLineAndEndsAtTheEnd)
{
    folder_.write("script.txt", "-FX\n-FX\n-FX\n");
    const ProgramResult result = folder_.run({"-SCRIPT=script.txt"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(folder_.exists("TOVRAERR.TXT")) << result.output;

    folder_.write("script2.txt", std::string("-FX\n") + kFailingOperation + "\n");
    const ProgramResult second = folder_.run({"-SCRIPT=script2.txt"});
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_NE(second.output.find(kFailure), std::string::npos) << second.output;
}

// A script on a partition of a disk, named by disk and partition, or on a
// drive letter: read through the file service as any file of the program.
TEST_F(OperationLoopRun, ScriptOnAVolumeIsReadThroughTheFileService)
{
    const std::string disk = folder_.file("disk0.img").string();
    const std::string script = folder_.file("on-disk.txt").string();
    folder_.write("on-disk.txt", "-FX\n-FX\n");
    const std::string make = "printf 'label: dos\\nstart=2048, size=12288, type=6\\n' | sfdisk -q '" + disk +
                             "' && mkfs.fat -F 16 -s 1 --offset 2048 '" + disk + "' 6144 >/dev/null && mcopy -i '" +
                             disk + "@@1M' '" + script + "' ::SCRIPT.TXT";
    if (std::system(("command -v sfdisk mkfs.fat mcopy >/dev/null && " + make).c_str()) != 0)
        GTEST_SKIP() << "sfdisk, mkfs.fat or mcopy could not make the disk";
    folder_.write("c/script.txt", "-FX\n");
    for (const char* name : {"1:1\\SCRIPT.TXT", "C:\\script.txt"}) {
        SCOPED_TRACE(name);
        const ProgramResult result = folder_.run({std::string("-SCRIPT=") + name});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_FALSE(folder_.exists("TOVRAERR.TXT")) << result.output;
    }
    const ProgramResult missing = folder_.run({"-SCRIPT=1:1\\MISSING.TXT"});
    EXPECT_NE(missing.exitCode, 0) << missing.output;
    EXPECT_NE(missing.output.find("usage: -SCRIPT=name"), std::string::npos) << missing.output;
}

} // namespace
} // namespace Tovra::Testing
