// Switches as a user gives them to the program: what the console and the
// report files show when a switch is refused.
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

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

// A refused switch, keyword or combination ends the run with the number of
// its message on the console and in the abort report, never 0.
TEST(SwitchRun, RefusedSwitchesNameTheNumberOfTheirMessage)
{
    const struct {
        std::vector<std::string> arguments;
        int number;
        const char* message;
    } cases[] = {
        {{"-clone,mode=foo,src=1,dst=2"}, 57616, "Unknown keyword: foo"},
        {{"-clone,src=1,src=2"}, 57632, "Duplicate SRC keyword\n"},
        {{"-crc32=x"}, 57619, "Expecting ',' after CRC32 keyword\n"},
        {{"-chkimg"}, 57622, "Expecting ',' after CHKIMG keyword\n"},
        {{"-JM"}, 57603, "JM is unavailable in this version of Tovra"},
        {{"-FDSP", "-FDSU"}, 57649, "Cannot specify more than one of -FDSP, -FDSU and -FDSZ."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        ProgramFolder folder;
        const ProgramResult result = folder.run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("ABORT: " + std::to_string(c.number) + ", " + c.message), std::string::npos)
            << result.output;
        ASSERT_TRUE(folder.exists("TOVRAERR.TXT"));
        const std::string report = folder.read("TOVRAERR.TXT");
        EXPECT_NE(report.find("Error Number: " + std::to_string(c.number) + "\nMessage: " + c.message),
                  std::string::npos)
            << report;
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
    // An address longer than the 79 characters kept, and one that fits.
    for (const std::string& address : {std::string(80, 'h'), std::string("10.0.0.1")}) {
        SCOPED_TRACE(address.size());
        const ProgramResult result = runWithoutNetwork(folder, "-TCPM:" + address);
        if (result.exitCode == -1)
            GTEST_SKIP() << "no network namespace for an unprivileged user here";
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("ABORT: 57602, TCP/IP not available"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("too long"), std::string::npos) << result.output;
        EXPECT_NE(folder.read("TOVRAERR.TXT").find("Error Number: 57602\nMessage: TCP/IP not available\n"),
                  std::string::npos);
    }
}

} // namespace
} // namespace Tovra::Testing
