#include "Utilities/Process/Process.h"

#include "Platform/ChildProcess.h"
#include "Platform/Handle.h"
#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using Tovra::Utilities::Process;
using Tovra::Utilities::runProcess;
using Tovra::Utilities::runProcessWithOutput;

namespace {

// Drive C: is a temporary folder.
class ProcessTest : public ::testing::Test {
protected:
    ProcessTest()
    {
        dir = std::filesystem::temp_directory_path() / ("tovra-process-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "sub");
        Tovra::Platform::Machine machine;
        Tovra::Platform::Volume c;
        c.letter = 'C';
        c.directory = dir.string();
        machine.addVolume(c);
        Tovra::Platform::Machine::install(machine);
    }
    ~ProcessTest() override
    {
        Tovra::Platform::Machine::reset();
        std::filesystem::remove_all(dir);
    }

    std::string read(const char* name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir;
};

TEST_F(ProcessTest, ExitCodesOfChildrenThatEndInTime)
{
    std::uint32_t code = 99;
    EXPECT_TRUE(runProcess(u"/bin/true", true, 10000, code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(runProcess(u"/bin/false", false, 10000, code));
    EXPECT_EQ(code, 1u);
    EXPECT_TRUE(runProcess(u"true", false, 10000, code)) << "a bare name is searched in PATH";
}

TEST_F(ProcessTest, AChildKilledAtItsTimeLimitIsAFailure)
{
    std::uint32_t code = 99;
    EXPECT_FALSE(runProcess(u"/bin/sleep 30", true, 50, code));
    EXPECT_EQ(code, 0u) << "the exit code of the terminated child";
    EXPECT_FALSE(runProcessWithOutput(u"/bin/sleep 30", u"C:\\sleep.txt", true, 50, code));
}

TEST_F(ProcessTest, ArgumentsReachTheChildUnchangedWithoutAShell)
{
    std::uint32_t code = 99;
    ASSERT_TRUE(runProcessWithOutput(
        u"/usr/bin/printf \"[%s]\" \"a b; echo $HOME && `id` > x | y\" 'q' \"say \\\"hi\\\"\" C:\\dir\\", u"C:\\out.txt",
        true, 10000, code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(read("out.txt"), "[a b; echo $HOME && `id` > x | y]['q'][say \"hi\"][C:\\dir\\]");
    EXPECT_FALSE(std::filesystem::exists(dir / "x")) << "no shell ran the redirection";
}

TEST_F(ProcessTest, TheOutputFileIsReplacedAndTakesStandardError)
{
    std::ofstream(dir / "out.txt") << std::string(10000, 'z');
    std::uint32_t code = 0;
    ASSERT_TRUE(runProcessWithOutput(u"/bin/ls /nonexistent-tovra-dir C:\\", u"C:\\out.txt", true, 10000, code));
    EXPECT_NE(code, 0u);
    const std::string text = read("out.txt");
    EXPECT_NE(text.find("nonexistent-tovra-dir"), std::string::npos) << text;
    EXPECT_EQ(text.find('z'), std::string::npos) << "the old contents are gone";
}

TEST_F(ProcessTest, WorkingDirectoryIsADrivePath)
{
    Process process;
    ASSERT_TRUE(process.start(u"/bin/pwd", u"C:\\pwd.txt", true, true, u"C:\\sub"));
    std::uint32_t code = 99;
    ASSERT_TRUE(process.wait(10000, code));
    EXPECT_EQ(read("pwd.txt"), std::filesystem::canonical(dir / "sub").string() + "\n");
    EXPECT_FALSE(Process().start(u"/bin/pwd", false, false, u"C:\\missing"));
}

TEST_F(ProcessTest, WaitTerminateAndTheHeldChild)
{
    const std::size_t handles = Tovra::Platform::openHandleCount();
    {
        Process process;
        ASSERT_TRUE(process.start(u"/bin/sleep 30", true, false, u""));
        EXPECT_FALSE(process.start(u"/bin/true", true, false, u"")) << "one child at a time";
        std::uint32_t code = 99;
        EXPECT_FALSE(process.wait(0, code));
        EXPECT_TRUE(process.holdsChild());
        EXPECT_TRUE(process.terminate(code));
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(process.holdsChild());
        EXPECT_FALSE(process.terminate(code));
        EXPECT_FALSE(process.wait(0, code));
    }
    {
        Process ended;
        ASSERT_TRUE(ended.start(u"/bin/true", false, false, u""));
        std::uint32_t code = 99;
        ASSERT_TRUE(ended.wait(10000, code));
        EXPECT_TRUE(ended.holdsChild());
    } // released without error
    {
        Process running;
        ASSERT_TRUE(running.start(u"/bin/sleep 30", false, false, u""));
    } // terminated by the destructor
    EXPECT_EQ(Tovra::Platform::openHandleCount(), handles);
}

TEST_F(ProcessTest, ProgramsThatCannotStart)
{
    std::uint32_t code = 99;
    EXPECT_FALSE(runProcess(u"/no/such/program", true, 1000, code));
    EXPECT_FALSE(runProcess(u"no-such-program-tovra", true, 1000, code));
    EXPECT_FALSE(runProcess(u"", true, 1000, code));
    EXPECT_EQ(code, 99u);
    Process process;
    EXPECT_FALSE(process.start(u"C:\\sub", false, false, u""));
    EXPECT_FALSE(process.holdsChild());
}

TEST(CommandLineTest, SplitsAsWindowsProgramsDo)
{
    using Args = std::vector<std::string>;
    struct Case {
        std::u16string line;
        Args expected;
    };
    const Case cases[] = {
        {u"prog a b", {"prog", "a", "b"}},
        {u"  \"C:\\Program Files\\x.exe\"  one\ttwo ", {"C:\\Program Files\\x.exe", "one", "two"}},
        {u"p \"a b\" c\"d e\"f", {"p", "a b", "cd ef"}},
        {u"p a\\\\b \\\"q\\\" \"x\\\\\" y", {"p", "a\\\\b", "\"q\"", "x\\", "y"}},
        {u"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
        {u"C:\\dir\\prog.exe x", {"C:\\dir\\prog.exe", "x"}},
        {u"p \"\"", {"p", ""}},
        {u"p $(rm -rf /);|&", {"p", "$(rm", "-rf", "/);|&"}},
        {u"   ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tovra::Platform::splitCommandLine(c.line), c.expected);
    }
}

} // namespace
