// Switches as a user gives them to the program: what the console and the
// report files show when a switch is refused.
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <string>

namespace Tovra::Testing {
namespace {

TEST(SwitchRun, RefusedPasswordShowsTheUsageTextAndMasksOnlyThePassword)
{
    ProgramFolder folder;
    const ProgramResult result = folder.run({"-PWD=12345678901"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const std::string message = "Switch usage error, usage: -PWD(=password(10 characters maximum))";
    EXPECT_NE(result.output.find("ABORT: 19000, " + message), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("12345678901"), std::string::npos) << result.output;

    ASSERT_TRUE(folder.exists("TOVRAERR.TXT"));
    const std::string report = folder.read("TOVRAERR.TXT");
    EXPECT_NE(report.find("Message: " + message + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Command line arguments: -PWD=*****\n"), std::string::npos) << report;
    for (const char* name : {"TOVRAERR.TXT", "tvrawarn.txt"}) {
        if (folder.exists(name)) {
            EXPECT_EQ(folder.read(name).find("12345678901"), std::string::npos) << name;
        }
    }
}

// Runs the program in the folder inside a network namespace of its own,
// where only a loopback interface that is down exists: a machine without
// usable TCP/IP. Exit code -1 when the host allows no such namespace.
ProgramResult runWithoutNetwork(const ProgramFolder& folder, const std::string& argument)
{
    if (!toolAvailable("unshare") || runTool({"unshare", "-rn", "true"}).exitCode != 0)
        return {};
    folder.write("machine.txt", "# no drives\n");
    return runTool({"unshare", "-rn", "sh", "-c", "cd \"$1\" && TOVRA_MACHINE=\"$1/machine.txt\" exec \"$2\" \"$3\"",
                    "sh", folder.path().string(), TOVRA_PROGRAM_PATH, argument});
}

TEST(SwitchRun, PeerMasterWithoutTcpipFailsOnTcpipBeforeItsAddress)
{
    ProgramFolder folder;
    // An address too long to take (80 characters) and one that fits.
    for (const std::string& address : {std::string(80, 'h'), std::string("10.0.0.1")}) {
        SCOPED_TRACE(address.size());
        const ProgramResult result = runWithoutNetwork(folder, "-TCPM:" + address);
        if (result.exitCode == -1)
            GTEST_SKIP() << "no network namespace for an unprivileged user here";
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("ABORT: 0, TCP/IP not available"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("too long"), std::string::npos) << result.output;
        EXPECT_NE(folder.read("TOVRAERR.TXT").find("Message: TCP/IP not available\n"), std::string::npos);
    }
}

} // namespace
} // namespace Tovra::Testing
