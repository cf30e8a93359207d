#include "GroupsFixture.h"

#include "tovra/src/core/operations/Switches/Groups/ImmediateSwitches.h"

#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/base/TraceLastXCalls.h"

#include "Core/LogManager.h"
#include "Platform/Machine.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The run state and the class log are registered; the current directory is
// a fresh temporary folder.
class ImmediateSwitches : public GroupsFixture {
protected:
    void SetUp() override
    {
        GroupsFixture::SetUp();
        Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
        state_ = new TovraState();
        ASSERT_TRUE(manager.addObject(state_, false));
        log_ = new Core::LogManager();
        ASSERT_TRUE(manager.addObject(log_, false));
        folder_ = fs::temp_directory_path() / ("tovra-immediate-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }

    void TearDown() override
    {
        fs::current_path(previous_);
        fs::remove_all(folder_);
        Platform::Machine::reset();
        GroupsFixture::TearDown();
    }

    bool exitRequested() const { return state_->isExitRequested(); }
    // A run state without an exit request.
    void freshRunState()
    {
        Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
        ASSERT_TRUE(manager.removeObject(state_));
        delete state_;
        state_ = new TovraState();
        ASSERT_TRUE(manager.addObject(state_, false));
    }
    void expectRunEndsWithCode0() const
    {
        EXPECT_TRUE(state_->isExitRequested());
        EXPECT_EQ(state_->getExitCode(), 0);
    }

    // Runs a text and answers what it printed to standard output.
    static std::string printedBy(const std::string& text)
    {
        ::testing::internal::CaptureStdout();
        try {
            run(text);
        } catch (...) {
            ::testing::internal::GetCapturedStdout();
            throw;
        }
        return ::testing::internal::GetCapturedStdout();
    }

    TovraState* state_ = nullptr;
    Core::LogManager* log_ = nullptr;
    fs::path folder_;
    fs::path previous_;
};

TEST_F(ImmediateSwitches, DebugSwitchForms)
{
    const struct {
        const char* text;
        int digit;
        long number;
        const char* value;
    } cases[] = {
        {"-*4", 4, 0, ""},
        {"-*4:64", 4, 64, ""},
        {"/*5=c:\\dbg.txt", 5, 0, "c:\\dbg.txt"},
        {"-*3:", 3, 0, ""},         // a colon alone sets only the flag
        {"-*7=", 7, 0, ""},
        {"-*0:-12", 0, -12, ""},
        {"-*9=a=b:c", 9, 0, "a=b:c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        resetEngineState();
        run(c.text);
        for (int digit = 0; digit < 10; ++digit)
            EXPECT_EQ(legacyRunFlags().debug[digit].given, digit == c.digit) << digit;
        EXPECT_EQ(legacyRunFlags().debug[c.digit].number, c.number);
        EXPECT_EQ(legacyRunFlags().debug[c.digit].text, c.value);
    }

    for (const char* bad : {"-*", "-*A", "-*33", "-*4x", "-**"}) {
        resetEngineState();
        EXPECT_EQ(usageErrorOf(bad).getText(), "Switch usage error, usage: -*#[:NNN|=XXX]") << bad;
        for (const DebugSwitchValue& value : legacyRunFlags().debug)
            EXPECT_FALSE(value.given) << bad;
    }
}

TEST_F(ImmediateSwitches, DebugSwitchReaders)
{
    // The ring of the last calls: number 4 in KiB, 20480 bytes without one.
    const struct {
        const char* text;
        std::size_t bytes;
    } rings[] = {{"-*4", 20480}, {"-*4:0", 20480}, {"-*4:8", 8192}, {"-*4:64", 65536}};
    for (const auto& c : rings) {
        resetEngineState();
        run(c.text);
        EXPECT_EQ(traceRingSizeFromSwitch(), c.bytes) << c.text;
    }

    // Text 5 names the debug log before text 7.
    resetEngineState();
    run("-*7=a.log");
    run("-*5=b.log");
    EXPECT_EQ(getDebugLogFileName(), "b.log");
    resetEngineState();
    run("-*7=a.log");
    run("-*5");
    EXPECT_EQ(getDebugLogFileName(), "a.log");
}

TEST_F(ImmediateSwitches, LogLevels)
{
    const struct {
        const char* text;
        int level;
    } cases[] = {{"-LOGT", 1}, {"-logm", 2}, {"-LOGV", 3}, {"-LOGALL", 4}};
    for (const auto& c : cases) {
        log_->setLevel(0);
        run(c.text);
        EXPECT_EQ(log_->getLevel(), c.level) << c.text;
    }
    for (const char* bad : {"-LOGT=1", "-LOGALL:x"}) {
        const GError error = usageErrorOf(bad);
        EXPECT_EQ(error.getText().rfind("Switch usage error, usage: -LOG", 0), 0u) << bad;
    }
    EXPECT_EQ(log_->getLevel(), 4);
}

TEST_F(ImmediateSwitches, ClassLogSections)
{
    run("-LOG=Disk");
    run("-LOG=Disk");
    run("-LOGF=Disk"); // the entry stays as it was
    run("-LOGF=Volume");
    run("-LOGE=Env");
    const auto& entries = log_->getEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].prefix, "Disk");
    EXPECT_EQ(entries[0].stream, &std::cout);
    EXPECT_FALSE(entries[0].flush);
    EXPECT_EQ(entries[1].prefix, "Volume");
    EXPECT_EQ(entries[1].stream, &std::cout);
    EXPECT_TRUE(entries[1].flush);
    EXPECT_EQ(entries[2].prefix, "Env");
    EXPECT_EQ(entries[2].kind, Core::LogManager::kEnvironmentSection);
    EXPECT_NE(entries[2].stream, &std::cout);
    EXPECT_FALSE(entries[2].flush);
    EXPECT_EQ(entries[0].kind, Core::LogManager::kClassLog);
    EXPECT_EQ(entries[1].kind, Core::LogManager::kClassLog);

    // The environment section collects what its classes log.
    bool flush = true;
    std::ostream* stream = log_->getLogStream("EnvironmentReport", 1, flush);
    ASSERT_EQ(stream, entries[2].stream);
    *stream << "collected";
    std::ostringstream environment;
    log_->writeEnvironmentLog(environment);
    EXPECT_NE(environment.str().find("Env\n===\n\ncollected"), std::string::npos) << environment.str();

    for (const char* bad : {"-LOG", "-LOG=", "-LOGE", "-LOGF:Disk"}) {
        const GError error = usageErrorOf(bad);
        const std::string name = std::string(bad).substr(1, std::strcspn(bad + 1, "=:"));
        EXPECT_EQ(error.getText(), "Switch usage error, usage: -" + name + "=logkey") << bad;
    }
    EXPECT_EQ(log_->getEntries().size(), 3u);
}

TEST_F(ImmediateSwitches, ClassLogPrefixIsNeverCut)
{
    // The LOG rows take the caller's whole text, beyond the switch text limit.
    const std::string prefix(kSwitchTextMax + 100, 'p');
    run("-LOG=" + prefix);
    ASSERT_EQ(log_->getEntries().size(), 1u);
    EXPECT_EQ(log_->getEntries()[0].prefix, prefix);
}

TEST_F(ImmediateSwitches, VersionCheck)
{
    for (const char* accepted : {"-VER=1200", "-ver=900", "-VER=0012", "-VER=-5"}) {
        run(accepted);
        EXPECT_FALSE(exitRequested()) << accepted;
    }
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {"-VER=1201", "Cannot run: This is version 12.00, but version 12.01 required\n"},
        {"-VER=1310", "Cannot run: This is version 12.00, but version 13.10 required\n"},
        {"-VER=1201abc", "Cannot run: This is version 12.00, but version 12.01 required\n"},
        {"-VER=", "Switch usage error, usage: -VER(=minimum version)"},
        {"-VER:1200", "Switch usage error, usage: -VER(=minimum version)"},
        {"-VER5", "Switch usage error, usage: -VER(=minimum version)"},
    };
    for (const auto& c : refused) {
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), c.message) << c.text;
    }
    EXPECT_FALSE(exitRequested());

    // A letter behind VER makes another switch.
    std::string verbose = "-VERBOSE";
    try {
        ProcessSwitch(verbose.data(), 0, 20, OPTION_NONE);
        ADD_FAILURE() << "-VERBOSE was taken";
    } catch (const GError& error) {
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_INVALID_SWITCH));
    }
}

TEST_F(ImmediateSwitches, VersionLine)
{
    const std::string printed = printedBy("-VER");
    EXPECT_EQ(printed, versionInfoText());
    // The compiler's date and time of the build, as "Dec 31 2026 16:47:48".
    const std::string built = std::string(getBuildDate()) + " " + getBuildTime();
    EXPECT_TRUE(std::regex_match(built, std::regex(R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2})")))
        << built;
    EXPECT_NE(printed.find(" 12.0.0 (build=11379, cdrlib=4.0.0). Built on " + built + ".\n"), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find('|'), std::string::npos) << printed;
    EXPECT_NE(printed.find("Copyright"), std::string::npos) << printed;
    expectRunEndsWithCode0();
}

TEST_F(ImmediateSwitches, ExportErrorCodes)
{
    std::ofstream(kErrorCodesFileName) << "old contents that must go\n";
    run("-EXPORTERRORS");
    expectRunEndsWithCode0();

    std::vector<std::string> lines;
    std::istringstream exported(readFile(kErrorCodesFileName));
    for (std::string line; std::getline(exported, line);)
        lines.push_back(line);

    std::vector<std::string> expected;
    for (int index = 0; index < getErrorTableSize(); ++index) {
        std::uint32_t id = 0;
        const char* name = nullptr;
        const char* text = nullptr;
        ASSERT_TRUE(getErrorTableEntry(index, id, name, text));
        if (std::strstr(name, "ERROR_") == nullptr)
            continue;
        std::string number = std::to_string(id);
        number.resize(10, ' ');
        std::string flat = text;
        for (char& ch : flat)
            ch = (ch == '\r' || ch == '\n') ? ' ' : ch;
        expected.push_back(number + flat);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(lines, expected);

    // Two well-known records, with their line end turned into a space.
    const std::string invalid = std::to_string(ERROR_INVALID_SWITCH) + "   Invalid switch: %s ";
    EXPECT_NE(std::find(lines.begin(), lines.end(), invalid), lines.end());
    const std::string usage = std::to_string(ERROR_SWITCH_USAGE_USE_AS_FOLLOWS) + "   Switch usage error, usage: -%s%s";
    EXPECT_NE(std::find(lines.begin(), lines.end(), usage), lines.end());
}

TEST_F(ImmediateSwitches, ExportThatCannotBeWrittenIsAnError)
{
    fs::create_directory(kErrorCodesFileName);
    try {
        run("-EXPORTERRORS");
        ADD_FAILURE() << "no error";
    } catch (const GError& error) {
        EXPECT_EQ(error.getType(), GError::System);
        EXPECT_EQ(error.getText(), std::string("Cannot write the error code file ") + kErrorCodesFileName + "\n");
    }
    EXPECT_FALSE(exitRequested());
}

class HelpScreenInterface : public OldTovraUI {
public:
    void showStatusMessage(const char*) override {}
    bool showHelp() override
    {
        ++shown;
        return hasScreen;
    }
    int shown = 0;
    bool hasScreen = true;
};

TEST_F(ImmediateSwitches, HelpOnTheConsoleOrTheHelpScreen)
{
    for (const char* text : {"-HELP", "-h", "/?"}) {
        resetEngineState();
        state_->requestExit(5);
        legacyRunFlags().consoleOnly = true;
        EXPECT_EQ(printedBy(text), std::string(kConsoleHelpText) + "\n") << text;
        expectRunEndsWithCode0();
    }
    EXPECT_NE(std::string(kConsoleHelpText).find("drive:partition[\\\\file]||\n"), std::string::npos);

    // Without a console-only run, the interface shows its help screen; with
    // no interface the help still goes to the console.
    resetEngineState();
    EXPECT_EQ(printedBy("-help"), std::string(kConsoleHelpText) + "\n");
    auto* ui = new HelpScreenInterface();
    ASSERT_TRUE(Corvane::CorvaneMgr::getStaticHandle().addObject(ui, false));
    EXPECT_EQ(printedBy("-HELP"), "");
    EXPECT_EQ(ui->shown, 1);
    // An interface that cannot open its screen leaves the help to the console.
    ui->hasScreen = false;
    EXPECT_EQ(printedBy("-h"), std::string(kConsoleHelpText) + "\n");
    EXPECT_EQ(ui->shown, 2);
    ui->hasScreen = true;
    legacyRunFlags().consoleOnly = true;
    printedBy("-?");
    EXPECT_EQ(ui->shown, 2);

    for (const char* bad : {"-HELP=x", "-H5", "-?x"}) {
        const GError error = usageErrorOf(bad);
        EXPECT_EQ(error.getText().rfind("Switch usage error, usage: -", 0), 0u) << bad;
    }
}

TEST_F(ImmediateSwitches, WithdrawnDiSwitch)
{
    for (const char* text : {"-DI", "-di=anything at all", "-DI5"}) {
        EXPECT_EQ(printedBy(text), "The di switch is no longer supported, please use the dd switch") << text;
        expectRunEndsWithCode0();
    }
}

TEST_F(ImmediateSwitches, EnterPreOsRevertsDriveLettersOnWindowsPe)
{
    std::ofstream("pubkey.crt") << "stale";

    // Not Windows PE: nothing to revert; no Windows installation names an
    // agent, so no certificate is saved and the run still ends with 0.
    run("-ENTERPREOS");
    EXPECT_FALSE(fs::exists("clientkey.crt"));
    EXPECT_EQ(readFile("pubkey.crt"), "stale");
    expectRunEndsWithCode0();

    Platform::Machine pe;
    Platform::WindowsProfile profile;
    profile.windowsPE = true;
    pe.setWindows(profile);
    Platform::Machine::install(pe);

    // Windows PE without volumes of its own: no letter to give back, and
    // still no agent (the letters of real volumes: WindowsPeDriveLetters).
    for (const char* text : {"-ENTERPREOS", "-SETOSDRIVES"}) {
        freshRunState();
        run(text);
        EXPECT_FALSE(fs::exists("clientkey.crt")) << text;
        expectRunEndsWithCode0();
    }

    EXPECT_EQ(usageErrorOf("-ENTERPREOS=1").getText(), "Switch usage error, usage: -ENTERPREOS");
}

TEST_F(ImmediateSwitches, SyncDuetAndSwitchesWithoutEffect)
{
    // No volume labelled "EFI_DUET": nothing to rewrite, the run ends with 0.
    run("-SYNCDUET");
    expectRunEndsWithCode0();
    EXPECT_EQ(usageErrorOf("-SYNCDUET=x").getText(), "Switch usage error, usage: -SYNCDUET");

    // EMBEDSTRINGS does nothing at all.
    resetEngineState();
    clearSettings();
    freshRunState();
    run("-EMBEDSTRINGS");
    EXPECT_FALSE(exitRequested());
    std::vector<std::string> keys;
    settings().getConfiguration().get()->keys(keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(usageErrorOf("-EMBEDSTRINGS=x").getText(), "Switch usage error, usage: -EMBEDSTRINGS");
}

TEST_F(ImmediateSwitches, NoFirewallManipulation)
{
    for (const char* text : {"-nFWM", "-NFWM=anything", "/nfwm:1"}) {
        clearSettings();
        run(text);
        EXPECT_EQ(settings().getString("FirewallManipulation", "?"), "false") << text;
    }
    EXPECT_FALSE(exitRequested());
}

// The immediate switches end the run at the start-up's next check, with the
// passes in between still run.
TEST_F(ImmediateSwitches, ImmediateSwitchesInACommandLine)
{
    std::vector<std::string> texts = {"-VER", "-BATCH", "-EXPORTERRORS"};
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    ::testing::internal::CaptureStdout();
    GetArguments(static_cast<int>(pointers.size()), pointers.data());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("12.0.0"), std::string::npos);
    EXPECT_TRUE(fs::exists(kErrorCodesFileName));
    EXPECT_TRUE(legacyRunFlags().batch);
    expectRunEndsWithCode0();
}

} // namespace
} // namespace Tovra::Testing
