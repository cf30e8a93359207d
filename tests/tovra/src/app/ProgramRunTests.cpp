// The program as a user runs it: switches, argument files, exit codes and
// the abort report.
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <string>

namespace Tovra::Testing {
namespace {

TEST(ProgramRun, VersionSwitchPrintsTheVersionAndEndsWithZero)
{
    ProgramFolder folder;
    const ProgramResult result = folder.run({"-ver"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("12.0"), std::string::npos) << result.output;
    EXPECT_FALSE(folder.exists("TOVRAERR.TXT"));
}

// Without a display the menus cannot be shown: the console says so and how
// to run an operation with switches, and the run ends with the screen error.
TEST(ProgramRun, NoArgumentsWithoutADisplaySaysHowToRunAnOperationAndFails)
{
    ProgramFolder folder;
    const ProgramResult result = folder.run({}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("There is no screen"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("-batch \"-clone,mode=create,src=1,dst=C:\\disk1.tov\""), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("ABORT: 8000, Could Not Open Screen"), std::string::npos) << result.output;
    ASSERT_TRUE(folder.exists("TOVRAERR.TXT"));
    EXPECT_NE(folder.read("TOVRAERR.TXT").find("Error Number: 8000"), std::string::npos);
}

struct FailingRun {
    std::vector<std::string> arguments;
    std::string expectedText; // in the console output
};

class ProgramFailure : public ::testing::TestWithParam<FailingRun> {};

TEST_P(ProgramFailure, ReportsOnTheConsoleAndInTheAbortReportWithExitCodeOne)
{
    ProgramFolder folder;
    const ProgramResult result = folder.run(GetParam().arguments);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("ABORT: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(GetParam().expectedText), std::string::npos) << result.output;
    ASSERT_TRUE(folder.exists("TOVRAERR.TXT"));
    const std::string report = folder.read("TOVRAERR.TXT");
    EXPECT_NE(report.find("Error Number: "), std::string::npos);
    EXPECT_NE(report.find("Version: 12.0.0.11379("), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgramFailure,
    ::testing::Values(FailingRun{{"-NOSUCHSWITCH"}, "NOSUCHSWITCH"},
                      FailingRun{{"-batch", "-nosuchswitch"}, "nosuchswitch"},
                      FailingRun{{"@missing-arguments.txt"}, "Unable to open argument file missing-arguments.txt"}),
    [](const ::testing::TestParamInfo<FailingRun>& info) { return "Case" + std::to_string(info.index); });

TEST(ProgramRun, UsageErrorInBatchModeKeepsSecretsOutOfTheReportFiles)
{
    ProgramFolder folder;
    const ProgramResult result =
        folder.run({"-batch", "/CLONE=http://alice:s3cr3tpass@example.com/a.tov", "-PWD=hunter2",
                    "-clone=mode=load,src=https://bob:letmein@example.com/b.tov,dst=1", "-NoSuchSwitch"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    ASSERT_TRUE(folder.exists("TOVRAERR.TXT"));
    for (const char* name : {"TOVRAERR.TXT", "tvrawarn.txt"}) {
        if (!folder.exists(name))
            continue;
        const std::string text = folder.read(name);
        for (const char* secret : {"s3cr3tpass", "hunter2", "letmein", "alice", "bob:"})
            EXPECT_EQ(text.find(secret), std::string::npos) << name << " holds " << secret << ":\n" << text;
    }
    const std::string report = folder.read("TOVRAERR.TXT");
    EXPECT_NE(report.find("-PWD=*****"), std::string::npos) << report;
    EXPECT_NE(report.find("example.com/a.tov"), std::string::npos) << report;
    for (const char* secret : {"s3cr3tpass", "hunter2", "letmein"})
        EXPECT_EQ(result.output.find(secret), std::string::npos) << result.output;
}

TEST(ProgramRun, ArgumentFileSwitchesRunLikeCommandLineSwitches)
{
    ProgramFolder folder;
    folder.write("good.txt", "-ver\n");
    const ProgramResult good = folder.run({"@good.txt"});
    EXPECT_EQ(good.exitCode, 0) << good.output;
    EXPECT_NE(good.output.find("12.0"), std::string::npos) << good.output;

    folder.write("bad.txt", "-batch\n-NOTASWITCH\n");
    const ProgramResult bad = folder.run({"@bad.txt"});
    EXPECT_EQ(bad.exitCode, 1) << bad.output;
    EXPECT_NE(bad.output.find("NOTASWITCH"), std::string::npos) << bad.output;
}

} // namespace
} // namespace Tovra::Testing
