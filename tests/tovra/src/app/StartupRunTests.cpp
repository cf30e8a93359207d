// The start-up as a user meets it: the checks after the last switch pass,
// a processor fault, the program's files on drive paths, the abort report's
// sections, the ring of the last calls and the settings file.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// Two disk images and drives C: and A: on folders of their own.
class StartupRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(folder_.file("c"));
        fs::create_directory(folder_.file("a"));
        folder_.makeImage("d0.img", 16 << 20);
        folder_.makeImage("d1.img", 16 << 20);
        describe(true);
    }

    void describe(bool withDriveA) const
    {
        std::string text = "disk 0 d0.img\ndisk 1 d1.img\nvolume C: dir=c\n";
        if (withDriveA)
            text += "volume A: dir=a\n";
        folder_.write("machine.txt", text);
    }

    ProgramFolder folder_;
};

struct CheckCase {
    std::vector<std::string> arguments;
    std::string message;
};

class StartupChecks : public StartupRun, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(StartupChecks, EndTheRunWithTheirMessageAndExitCodeOne)
{
    const ProgramResult result = folder_.run(GetParam().arguments);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("ABORT: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;
    ASSERT_TRUE(folder_.exists("TOVRAERR.TXT"));
    EXPECT_NE(folder_.read("TOVRAERR.TXT").find(GetParam().message), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StartupChecks,
    ::testing::Values(
        CheckCase{{"-batch"}, "-BATCH can only be used in conjunction with -clone, -crc, -chkimg or a similar command."},
        CheckCase{{"-blind"}, "-BLIND can only be used in conjunction with -clone, -crc, -chkimg or a similar command."},
        CheckCase{{"-IR", "-clone,mode=pcopy,src=1:1,dst=2:1"}, "-IR cannot be used on partition operations"},
        CheckCase{{"-batch", "-clone,mode=create,src=1,dst=@CD1"}, "CD/DVD writing functionality is currently unavailable."},
        CheckCase{{"-recover"}, "-RECOVER switch used without a detectable File Preservation Metadata File"},
        // Arguments that pass every check reach the operation loop.
        CheckCase{{"-batch", "-IR", "-clone,mode=restore,src=C:\\missing.tov,dst=1"},
                  "Cannot open image file C:\\missing.tov [Win32 error"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return "Case" + std::to_string(info.index); });

// Whether the process sleeps in the open of a FIFO that has no reader yet.
bool waitsForFifoPartner(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
    std::string channel;
    in >> channel;
    return channel == "wait_for_partner" || channel == "fifo_open";
}

TEST_F(StartupRun, ProcessorFaultIsReportedInTheAbortReportAndOnTheConsoleWithExitCodeOne)
{
    // The debug print of -NTHRUN- (pass 15) opens the debug log: a FIFO
    // without a reader holds the program there, well after the fault
    // handlers were installed, until the fault arrives.
    ASSERT_EQ(::mkfifo(folder_.file("debug.fifo").c_str(), 0600), 0);
    const int pid = folder_.start({"-batch", "-*5=debug.fifo", "-NTHRUN-"});
    ASSERT_GT(pid, 0);
    bool waiting = false;
    for (int i = 0; i < 3000 && !(waiting = waitsForFifoPartner(pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!waiting) {
        ::kill(pid, SIGKILL);
        folder_.finish();
        GTEST_SKIP() << "the wait in the open of a FIFO cannot be seen in /proc";
    }
    // Later opens of the name find no FIFO and do not wait.
    fs::remove(folder_.file("debug.fifo"));
    ASSERT_EQ(::kill(pid, SIGSEGV), 0);
    const ProgramResult result = folder_.finish();

    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("ABORT: 36000, A signal or windows exception occurred"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Abort details output to TOVRAERR.TXT."), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Program terminated due to an unknown exception."), std::string::npos)
        << result.output;
    ASSERT_TRUE(folder_.exists("TOVRAERR.TXT"));
    const std::string report = folder_.read("TOVRAERR.TXT");
    EXPECT_NE(report.find("Error Number: 36000\nMessage: A signal or windows exception occurred"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Processor exception\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Exception code: 0xc0000005 ACCESS_VIOLATION"), std::string::npos) << report;
}

TEST_F(StartupRun, FilesNamedByDrivePathsLieInTheDrivesFolders)
{
    const ProgramResult result = folder_.run({"-batch", "-AFILE=C:\\err.txt", "-*5=C:\\logs\\..\\log.txt", "-*4"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(folder_.exists("c/err.txt")) << result.output;
    EXPECT_NE(folder_.read("c/err.txt").find("-BATCH can only be used"), std::string::npos);
    EXPECT_NE(folder_.read("c/log.txt").find("Start Trace Log:\n"), std::string::npos);
    for (const char* literal : {"C:\\err.txt", "C:\\logs\\..\\log.txt", "TOVRAERR.TXT"})
        EXPECT_FALSE(folder_.exists(literal)) << literal;

    // ".." never leads above the drive's folder.
    const ProgramResult escape = folder_.run({"-batch", "-AFILE=C:\\..\\..\\escaped.txt"});
    EXPECT_EQ(escape.exitCode, 1) << escape.output;
    EXPECT_TRUE(folder_.exists("c/escaped.txt")) << escape.output;
    EXPECT_FALSE(fs::exists(folder_.path().parent_path() / "escaped.txt"));
    EXPECT_FALSE(folder_.exists("escaped.txt"));

    // The message template the user asks for.
    const ProgramResult strings = folder_.run({"-EXPORTSTRINGS=C:\\strings.po"});
    EXPECT_EQ(strings.exitCode, 0) << strings.output;
    EXPECT_NE(folder_.read("c/strings.po").find("msgid \"\""), std::string::npos);
    EXPECT_FALSE(folder_.exists("C:\\strings.po"));

    // An argument file on drive C:.
    folder_.write("c/args.txt", "-ver\n");
    const ProgramResult arguments = folder_.run({"@C:\\args.txt"});
    EXPECT_EQ(arguments.exitCode, 0) << arguments.output;
    EXPECT_NE(arguments.output.find("12.0"), std::string::npos) << arguments.output;
}

// Names as the user's shell gives them: an argument file by its absolute
// name, and a machine description that cannot be read.
TEST_F(StartupRun, ArgumentFileByItsHostNameAndAMissingMachineDescriptionNamed)
{
    folder_.write("args.txt", "-ver\n");
    const ProgramResult arguments = folder_.run({"@" + folder_.file("args.txt").string()});
    EXPECT_EQ(arguments.exitCode, 0) << arguments.output;
    EXPECT_NE(arguments.output.find("12.0"), std::string::npos) << arguments.output;

    const std::string missing = folder_.file("no-such-machine.txt").string();
    const ProgramResult result = runTool({"env", "TOVRA_MACHINE=" + missing, TOVRA_PROGRAM_PATH, "-ver"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(missing + ": cannot open the machine description: No such file or directory"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("TOVRAERR.TXT"), std::string::npos) << result.output;
}

TEST_F(StartupRun, AbortReportFallsBackToDriveA)
{
    // Drive Q: does not exist: the report goes to A:.
    const ProgramResult result = folder_.run({"-batch", "-AFILE=Q:\\err.txt"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    ASSERT_TRUE(folder_.exists("a/TOVRAERR.TXT")) << result.output;
    EXPECT_NE(folder_.read("a/TOVRAERR.TXT").find("-BATCH can only be used"), std::string::npos);
    EXPECT_FALSE(folder_.exists("Q:\\err.txt"));

    // Without a drive A: the report is not written, and the user is told.
    describe(false);
    fs::remove(folder_.file("a/TOVRAERR.TXT"));
    const ProgramResult none = folder_.run({"-batch", "-AFILE=Q:\\err.txt"});
    EXPECT_EQ(none.exitCode, 1) << none.output;
    EXPECT_NE(none.output.find("A:\\TOVRAERR.TXT not output"), std::string::npos) << none.output;
    EXPECT_NE(none.output.find("ABORT: 57687, -BATCH can only be used"), std::string::npos) << none.output;
    EXPECT_FALSE(folder_.exists("a/TOVRAERR.TXT"));
    EXPECT_FALSE(folder_.exists("A:\\TOVRAERR.TXT"));
}

TEST_F(StartupRun, AbortReportWritesItsSectionsInOrderWithTheEnvironment)
{
    // Disk 1 has one partition: the run fails on the partitions it names.
    ASSERT_EQ(runTool({"sfdisk", "-q", folder_.file("d0.img").string()}, "label: dos\nstart=2048, type=83\n").exitCode,
              0);
    const ProgramResult result =
        folder_.run({"-batch", "-clone,mode=pdump,src=1:2:3,dst=C:\\x.tov"},
                    {"TOVRA_TEST_MARKER=visible-value", "TOVRA_TEST_PASSWORD=hunter2",
                     "TOVRA_TEST_PROXY=http://alice:s3cret@proxy.example/"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    ASSERT_TRUE(folder_.exists("TOVRAERR.TXT"));
    const std::string report = folder_.read("TOVRAERR.TXT");

    const std::vector<std::string> sections = {
        "Command line arguments:",
        "CloneSrc            : 1\n",
        "BatchPartSrc        : 2\n",
        "BatchPartMSrc       : 3:2\n\n",
        "CloneDst            : C:\\x.tov\n",
        "BatchPartDst        : 0\n\n",
        "Start heap available: ",
        "Allocated\n",
        "Free\n",
        "Environment Variables\n=====================\n\n",
        "TOVRA_TEST_MARKER=visible-value\n",
    };
    std::size_t at = 0;
    for (const std::string& section : sections) {
        const std::size_t found = report.find(section, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << section << "\n" << report;
        at = found + section.size();
    }
    EXPECT_EQ(report.rfind("*********************************\n"), report.size() - 34) << report;
    EXPECT_NE(report.find("TOVRA_TEST_PASSWORD=*****"), std::string::npos) << report;
    EXPECT_NE(report.find("TOVRA_TEST_PROXY=http://*****@proxy.example/"), std::string::npos) << report;
    for (const char* secret : {"hunter2", "s3cret", "alice"})
        EXPECT_EQ(report.find(secret), std::string::npos) << secret;
}

// The records of the ring's dump in the debug log.
std::vector<std::string> traceRecords(const std::string& log)
{
    const std::size_t start = log.find("Start Trace Log:\n");
    const std::size_t end = log.find("End Trace\n");
    if (start == std::string::npos || end == std::string::npos || end < start)
        return {};
    std::vector<std::string> lines;
    std::istringstream in(log.substr(start + 17, end - start - 17));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(StartupRun, RingOfTheLastCallsHoldsAsManyCallsAsItsSizeAsks)
{
    struct Case {
        const char* ring;
        std::size_t most; // slots less one
    };
    for (const Case& c : {Case{"-*4:1", 24}, Case{"-*4:64", 1637}, Case{"-*4", 511}}) {
        fs::remove(folder_.file("tovralog.txt"));
        const ProgramResult result = folder_.run({"-batch", c.ring, "-*5"});
        EXPECT_EQ(result.exitCode, 1) << c.ring << result.output;
        EXPECT_NE(result.output.find("ABORT: 57687, -BATCH can only be used"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Assertion failed"), std::string::npos) << result.output;
        const std::vector<std::string> records = traceRecords(folder_.read("tovralog.txt"));
        ASSERT_FALSE(records.empty()) << c.ring;
        EXPECT_LE(records.size(), c.most) << c.ring;
        if (c.most == 24)
            EXPECT_EQ(records.size(), c.most) << "the ring wraps";
        else
            EXPECT_GT(records.size(), 24u) << c.ring;
        // The last calls were made while the Timer was there.
        EXPECT_NE(records.back().substr(0, 10), "         0") << records.back();
    }
}

TEST_F(StartupRun, SettingsFileLineLongerThan254CharactersEndsTheReading)
{
    // The unknown key behind the long line is not read.
    folder_.write("TOVRA.INI", "sure(Sure)=N" + std::string(300, ' ') + "\nfoo=Y\n");
    // Read without complaint: the run goes on to the menus, which cannot be
    // shown without a display.
    const ProgramResult passed = folder_.run({}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(passed.output.find("unknown or obsolete keyword"), std::string::npos) << passed.output;
    EXPECT_NE(passed.output.find("ABORT: 8000, Could Not Open Screen"), std::string::npos) << passed.output;

    // The long line's own first characters are used.
    folder_.write("TOVRA.INI", "foo=Y" + std::string(300, ' ') + "\n");
    const ProgramResult refused = folder_.run({});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("An unknown or obsolete keyword (foo) was present in tovra.ini."), std::string::npos)
        << refused.output;

    // A line of 254 characters is read, and so is the line after it.
    folder_.write("TOVRA.INI", "sure(Sure)=N" + std::string(254 - 12, ' ') + "\nfoo=Y\n");
    EXPECT_EQ(folder_.run({}).exitCode, 1);
}

} // namespace
} // namespace Tovra::Testing

namespace Tovra::Testing {
namespace {

// The message resources' commands end the run at once: 0 when their file
// was written, else 1 with the file and the system's reason on the console.
TEST(ResourceCommandRun, EndTheRunWithZeroOrNameTheFileThatFailed)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"-EXPORTSTRINGS=strings.po"}, 0, ""},
        {{"-EXPORTSTRINGS=nofolder\\strings.po"}, 1, "Error: Cannot create nofolder\\strings.po: No such file"},
        {{"-ADDRES=missing.zip"}, 1, "Error: Cannot open the resource file missing.zip: No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        ProgramFolder folder;
        const ProgramResult result = folder.run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        if (c.said.empty()) {
            EXPECT_NE(folder.read("strings.po").find("msgid \"ERROR_CANNOT_OPEN_ARG_FILE\""), std::string::npos);
        } else {
            EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
            EXPECT_FALSE(folder.exists("strings.po"));
        }
    }
}

// The template a translator fills holds every message once, the disk
// library's among them, with its text as the program shows it.
TEST(ResourceCommandRun, TheMessageTemplateHoldsEveryMessageOnce)
{
    ProgramFolder folder;
    const ProgramResult result = folder.run({"-EXPORTSTRINGS=strings.po"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream po(folder.read("strings.po"));
    std::set<std::string> names;
    std::map<std::string, std::string> texts;
    std::string line;
    std::string name;
    while (std::getline(po, line)) {
        if (line.rfind("msgid \"", 0) == 0) {
            name = line.substr(7, line.size() - 8);
            EXPECT_TRUE(name.empty() || names.insert(name).second) << "listed twice: " << name;
        } else if (line.rfind("msgstr \"", 0) == 0 && !name.empty()) {
            texts[name] = line.substr(8, line.size() - 9);
        }
    }
    const std::pair<const char*, const char*> kShown[] = {
        {"SLOT_UNAVAILABLE_TO_CREATE_VOLUME", "Slot %1 is unavailable to create a volume in"},
        {"DISK_INVAILD_USER_INTERFACE_ID", "Disk %0 is not a valid disk"},
        {"NO_FREE_SLOT_AVAILABLE_TO_CREATE_VOLUME", "No free slot available to create volume"},
        {"SUPERDISK_ONLY_SUPPORTS_ONE_VOLUME", "Superdisk only supports one volume"},
        {"VOLUME_DELETION_REFUSED", "The volume could not be deleted; it is still on the disk"},
        {"RVM_DLL_NOT_FOUND", "Could not find rvmDiskLib.dll: "},
    };
    for (const auto& [id, text] : kShown)
        EXPECT_EQ(texts[id], text) << id;
    EXPECT_EQ(texts.count("NO_OS_DRIVE_ARGUMENT_HELP"), 1u);
}

} // namespace
} // namespace Tovra::Testing
