#include "../EngineErrorFixture.h"
#include "../LogFilesSupport.h"
#include "../PrintableText.h"

#include "tovra/src/core/base/AsyncDiskIo.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/SecretMask.h"

#include "Core/Trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Tovra::DebugPrintf;
using Tovra::legacyRunFlags;
using Tovra::Testing::fileExists;
using Tovra::Testing::readFile;
using Tovra::Testing::TempFolder;
using Tovra::Testing::writeFile;

int asyncWaits = 0;
bool asyncResult = true;

bool countingAsyncWait()
{
    ++asyncWaits;
    return asyncResult;
}

int destinationDrive()
{
    return 3;
}

// The log files of one test in a folder of its own; the debug log starts
// unopened, as at the start of a run.
class DebugLogTest : public Tovra::Testing::EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        ASSERT_FALSE(folder_.path().empty());
        previousFolder_ = Tovra::getLogFilesFolder();
        Tovra::setLogFilesFolder(folder_.path());
        Tovra::resetDebugLog();
        asyncWaits = 0;
        asyncResult = true;
        Tovra::asyncDiskIoHooks() = Tovra::AsyncDiskIoHooks{&countingAsyncWait, &destinationDrive};
    }

    void TearDown() override
    {
        Tovra::resetDebugLog();
        Tovra::asyncDiskIoHooks() = Tovra::AsyncDiskIoHooks{};
        Tovra::setLogFilesFolder(previousFolder_);
        EngineErrorFixture::TearDown();
    }

    static void setSwitch(int digit, const std::string& text = "")
    {
        legacyRunFlags().debug[digit].given = true;
        legacyRunFlags().debug[digit].text = text;
    }

    std::string path(const std::string& name) const { return folder_.file(name); }

    TempFolder folder_;

private:
    std::string previousFolder_;
};

struct SwitchCase {
    const char* name;
    bool five;
    const char* fiveText;
    bool seven;
    const char* sevenText;
    bool eight;
    const char* expectedFile; // null: no debug log at all
};

class DebugLogSwitchTest : public DebugLogTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(DebugLogSwitchTest, WritesToTheFileTheSwitchesName)
{
    const SwitchCase& c = GetParam();
    auto named = [&](const char* text) { return *text == '\0' ? std::string() : path(text); };
    if (c.five)
        setSwitch(5, named(c.fiveText));
    if (c.seven)
        setSwitch(7, named(c.sevenText));
    if (c.eight)
        setSwitch(8);

    DebugPrintf("first %d\n", 1);
    DebugPrintf("second %s", "line");
    Tovra::resetDebugLog();

    for (const char* name : {"tovralog.txt", "five.log", "seven.log"}) {
        const bool expected = c.expectedFile != nullptr && std::string(name) == c.expectedFile;
        EXPECT_EQ(fileExists(path(name)), expected) << name;
    }
    if (c.expectedFile != nullptr) {
        EXPECT_EQ(readFile(path(c.expectedFile)), "first 1\nsecond line");
        EXPECT_EQ(asyncWaits, 2);
    } else {
        EXPECT_EQ(asyncWaits, 0) << "a muted log must not wait for the disk writes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DebugLogSwitchTest,
    ::testing::Values(SwitchCase{"none", false, "", false, "", false, nullptr},
                      SwitchCase{"five", true, "", false, "", false, "tovralog.txt"},
                      SwitchCase{"seven", false, "", true, "", false, "tovralog.txt"},
                      SwitchCase{"fivePath", true, "five.log", false, "", false, "five.log"},
                      SwitchCase{"sevenPath", false, "", true, "seven.log", false, "seven.log"},
                      SwitchCase{"fiveBeatsSeven", true, "five.log", true, "seven.log", false, "five.log"},
                      SwitchCase{"fiveWithoutPathTakesSevens", true, "", true, "seven.log", false, "seven.log"},
                      SwitchCase{"sevenMuted", false, "", true, "", true, nullptr},
                      SwitchCase{"fiveMuted", true, "five.log", false, "", true, nullptr},
                      SwitchCase{"eightAlone", false, "", false, "", true, nullptr}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(DebugLogTest, FirstOpenTruncatesAndLaterOpensAppend)
{
    const std::string log = path("five.log");
    writeFile(log, "left over from an earlier run\n");
    setSwitch(5, log);

    DebugPrintf("one\n");
    EXPECT_EQ(readFile(log), "one\n");
    DebugPrintf("two\n");
    EXPECT_EQ(readFile(log), "one\ntwo\n");
}

TEST_F(DebugLogTest, FiveClosesAfterEveryWriteSevenKeepsTheFileOpen)
{
    // Remove the file between two prints: a log that was closed is created
    // again (in append mode), one that stayed open goes on into the old file.
    const std::string five = path("five.log");
    setSwitch(5, five);
    DebugPrintf("one\n");
    ASSERT_EQ(std::remove(five.c_str()), 0);
    DebugPrintf("two\n");
    EXPECT_EQ(readFile(five), "two\n");

    Tovra::resetDebugLog();
    legacyRunFlags() = Tovra::LegacyRunFlags{};
    const std::string seven = path("seven.log");
    setSwitch(7, seven);
    DebugPrintf("one\n");
    ASSERT_EQ(std::remove(seven.c_str()), 0);
    DebugPrintf("two\n");
    EXPECT_FALSE(fileExists(seven));
}

TEST_F(DebugLogTest, FailuresOnlyLoseTheLine)
{
    // A folder that does not exist: nothing written, the next open appends.
    const std::string missing = path("no/such/folder/log.txt");
    setSwitch(5, missing);
    EXPECT_NO_THROW(DebugPrintf("lost\n"));
    EXPECT_FALSE(fileExists(missing));

    const std::string log = path("five.log");
    writeFile(log, "kept\n");
    setSwitch(5, log);
    // A conversion that fails loses only its own line.
    DebugPrintf("%ls\n", L"\xE9\x263A");
    DebugPrintf("after\n");
    EXPECT_EQ(readFile(log), "kept\nafter\n");

    // A long line is written whole.
    const std::string longLine(5000, 'x');
    DebugPrintf("%s", longLine.c_str());
    EXPECT_EQ(readFile(log), "kept\nafter\n" + longLine);

    if (fileExists("/dev/full")) {
        setSwitch(5, "/dev/full");
        EXPECT_NO_THROW(DebugPrintf("disk full\n"));
        legacyRunFlags().debug[5].given = false;
        setSwitch(7, "/dev/full");
        EXPECT_NO_THROW(DebugPrintf("disk full\n"));
    }
}

// Logs every push of its stack, as a routine trace printer does.
class LoggingAction : public Tovra::Core::TraceAction {
public:
    using TraceAction::TraceAction;
    void onPush() noexcept override
    {
        const char* className = nullptr;
        const char* methodName = nullptr;
        getStack().top(className, methodName);
        DebugPrintf("> %s\n", methodName);
    }
    void onPop() noexcept override {}
};

TEST_F(DebugLogTest, FailedDiskWritesEndThePrintWithAnErrorThatIsNotThrown)
{
    const std::string log = path("five.log");
    setSwitch(5, log);
    asyncResult = false;

    EXPECT_NO_THROW(DebugPrintf("lost\n"));
    {
        // Inside a trace action, a throw would end the process.
        Tovra::Core::TraceStack stack("test");
        LoggingAction action(stack);
        stack.push("Class", "method");
        stack.pop();
    }
    EXPECT_FALSE(fileExists(log));
    const std::string warnings = readFile(path("tvrawarn.txt"));
    // The entry names the error by its number (the low 16 bits of its id).
    EXPECT_NE(
        warnings.find("Error Number: 64038\nMessage: Write sector failure, result = 1, drive = 3, sectors 0 to 0"),
        std::string::npos)
        << warnings;

    asyncResult = true;
    DebugPrintf("written\n");
    EXPECT_EQ(readFile(log), "written\n");
}

TEST_F(DebugLogTest, EveryGErrorBuiltAppendsOneEntryToTheWarningsFile)
{
    const std::string warnings = path("tvrawarn.txt");
    writeFile(warnings, "earlier run\n");

    const Tovra::GError first(Tovra::GError::Usage, 0x1B0247, "first", false);
    std::string secondReport;
    try {
        Tovra::raiseInternalError(8027, "second %d", 2);
    } catch (const Tovra::GError& e) {
        secondReport = e.getReportText();
    }
    ASSERT_NE(secondReport.find("second 2"), std::string::npos);
    EXPECT_EQ(readFile(warnings),
              "earlier run\n" "\n" + first.getReportText() + "\n\n" "\n" + secondReport + "\n\n");
}

TEST_F(DebugLogTest, WarningsFileThatCannotBeOpenedIsSkipped)
{
    Tovra::setLogFilesFolder(path("missing"));
    EXPECT_THROW(Tovra::raiseUsageError(static_cast<int>(Tovra::ERROR_UNKNOWN_SWITCH), "-X"), Tovra::GError);
    EXPECT_FALSE(fileExists(path("missing")));
}

TEST_F(DebugLogTest, WarningsFileHoldsNoSecret)
{
    const char* switches[] = {
        "-clone,mode=restore,src=http://bob:hunter2@images.example/a.tov,dst=1",
        "/CLONE,MODE=RESTORE,SRC=HTTPS://bob:hunter2@images.example/a.tov,DST=1",
        "-PWD=hunter2",
        "/pwd=hunter2",
    };
    for (const char* text : switches) {
        EXPECT_THROW(Tovra::raiseUsageError(static_cast<int>(Tovra::ERROR_UNKNOWN_SWITCH), text), Tovra::GError);
    }
    const std::string warnings = readFile(path("tvrawarn.txt"));
    EXPECT_EQ(warnings.find("hunter2"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("bob"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("Unknown switch: -PWD=*****"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("src=http://*****@images.example/a.tov"), std::string::npos) << warnings;
}

struct MaskCase {
    const char* input;
    const char* expected;
};


void PrintTo(const MaskCase& c, std::ostream* out)
{
    *out << printable(c.input);
}

class SecretMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SecretMaskTest, MasksUserInformationAndPasswordSwitches)
{
    EXPECT_EQ(Tovra::maskSecrets(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SecretMaskTest,
    ::testing::Values(
        // URLs of any scheme and case, slashes or backslashes
        MaskCase{"http://user:secret@host/img.tov", "http://*****@host/img.tov"},
        MaskCase{"HTTPS://User:Secret@Host/x", "HTTPS://*****@Host/x"},
        MaskCase{"ftp://u:p@h", "ftp://*****@h"},
        MaskCase{"http:\\\\u:p@srv\\share\\a.tov", "http:\\\\*****@srv\\share\\a.tov"},
        MaskCase{"name@domain.example:pa@ss@host/x", "name@domain.example:pa@ss@host/x"},
        MaskCase{"smb://dom@user:p@ss@host/x y http://a:b@c/", "smb://*****@host/x y http://*****@c/"},
        MaskCase{"-clone,mode=restore,src=http://u:p@srv/a.tov,dst=1",
                 "-clone,mode=restore,src=http://*****@srv/a.tov,dst=1"},
        MaskCase{"/CLONE,SRC=HTTP://u:p@srv/a.tov", "/CLONE,SRC=HTTP://*****@srv/a.tov"},
        // no user information: unchanged
        MaskCase{"http://host/path@x/y", "http://host/path@x/y"},
        MaskCase{"mail user@example.com", "mail user@example.com"},
        MaskCase{"D:\\img@1.tov", "D:\\img@1.tov"},
        MaskCase{"http://@host/", "http://@host/"},
        // password switches, any case, '-' or '/'
        MaskCase{"-PWD=abc", "-PWD=*****"}, MaskCase{"/pwd=abc", "/pwd=*****"},
        MaskCase{"-Password=a=b", "-Password=*****"}, MaskCase{"-pwd", "*****"},
        MaskCase{"-clone,src=1,dst=x.tov,pwd=abc", "-clone,src=*****"},
        MaskCase{"Command line arguments: -batch \"-pwd=abc\" -sure\nMessage: x",
                 "Command line arguments: -batch \"-pwd=***** -sure\nMessage: x"},
        // the program's own usage text of -PWD is no secret; what follows it
        // on the same word is
        MaskCase{"Switch usage error, usage: -PWD(=password(10 characters maximum))",
                 "Switch usage error, usage: -PWD(=password(10 characters maximum))"},
        MaskCase{"Message: -PWD(=password(10 characters maximum))\nCommand line arguments: -PWD=12345678901\n",
                 "Message: -PWD(=password(10 characters maximum))\nCommand line arguments: -PWD=*****\n"},
        MaskCase{"-PWD(=password(10 characters maximum))x", "-PWD(=***** characters maximum))x"},
        MaskCase{"-PWD(=secret", "-PWD(=*****"},
        // not switches: a path that happens to hold the letters
        MaskCase{"/home/user/pwd/file", "/home/user/pwd/file"},
        MaskCase{"pwd=abc", "pwd=abc"}));

} // namespace

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Platform/Machine.h"
#include "Utilities/ConfigurationServer.h"

namespace {

// The log named by a drive path of the machine goes on across the
// file-access manager's hand-over and back.
TEST_F(DebugLogTest, TheLogKeepsWritingAcrossTheFileAccessManagersHandOver)
{
    Tovra::Platform::Machine machine;
    Tovra::Platform::Volume volume;
    volume.letter = 'T';
    volume.directory = folder_.path();
    volume.guid.Data1 = 0x7107;
    ASSERT_TRUE(machine.addVolume(volume));
    Tovra::Platform::Machine::install(machine);
    setSwitch(7, "T:\\tovralog.txt");
    DebugPrintf("before\n");
    {
        Corvane::CorvaneMgr services(false);
        services.addObject(new Tovra::Utilities::ConfigurationServer(), false);
        Tovra::Filesystem::Win32RootDirectoryEnumerator roots;
        Tovra::Filesystem::LfoFilesystemManagerImp manager(&roots);
        DebugPrintf("during\n");
        manager.close();
        DebugPrintf("after\n");
    }
    Tovra::resetDebugLog();
    Tovra::Platform::Machine::reset();
    EXPECT_EQ(readFile(path("tovralog.txt")), "before\nduring\nafter\n");
}

} // namespace
