#include "GroupsFixture.h"

#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/operations/Switches/Groups/ImmediateSwitches.h"
#include "tovra/src/core/operations/Switches/Groups/RunModeSwitches.h"

#include "tovra/src/core/base/MessageIds/MessageIds.h"

#include "Platform/Machine.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

using RunModeSwitches = GroupsFixture;

// Runs passes 1 to 19 over a command line, as the start-up does.
void runCommandLine(std::vector<std::string> texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    GetArguments(static_cast<int>(pointers.size()), pointers.data());
}

struct RunFlagsSeen {
    bool batch, sure, blind, consoleOnly, wizard, exitAfterClone, statisticsAfterRun, diskStatistics;
    int fingerprintMode, snapshotMode;
};

RunFlagsSeen currentRunFlags()
{
    const LegacyRunFlags& f = legacyRunFlags();
    return {f.batch,         engineRunFlags().sureMode,
            f.blind,         f.consoleOnly,
            f.wizard,        engineRunFlags().exitAfterClone,
            f.statisticsAfterRun, f.diskStatistics,
            f.fingerprintMode, f.snapshotMode};
}

void expectRunFlags(const RunFlagsSeen& want)
{
    const RunFlagsSeen seen = currentRunFlags();
    EXPECT_EQ(seen.batch, want.batch) << "batchMode";
    EXPECT_EQ(seen.sure, want.sure) << "sureMode";
    EXPECT_EQ(seen.blind, want.blind) << "blindMode";
    EXPECT_EQ(seen.consoleOnly, want.consoleOnly) << "consoleOnly";
    EXPECT_EQ(seen.wizard, want.wizard) << "wizardMode";
    EXPECT_EQ(seen.exitAfterClone, want.exitAfterClone) << "exitAfterClone";
    EXPECT_EQ(seen.statisticsAfterRun, want.statisticsAfterRun) << "statisticsAfterRun";
    EXPECT_EQ(seen.diskStatistics, want.diskStatistics) << "diskStatistics";
    EXPECT_EQ(seen.fingerprintMode, want.fingerprintMode) << "fingerprintMode";
    EXPECT_EQ(seen.snapshotMode, want.snapshotMode) << "snapshotMode";
}

TEST_F(RunModeSwitches, EachSwitchSetsItsRunFlags)
{
    const struct {
        const char* text;
        RunFlagsSeen flags;
    } cases[] = {
        //                      batch  sure   blind  console wizard fx     pd     dd     finger snap
        {"-BATCH", {true, true, false, false, false, false, false, false, 0, 0}},
        {"/blind", {true, true, true, true, false, false, false, false, 0, 0}},
        {"-Sure", {false, true, false, false, false, false, false, false, 0, 0}},
        {"-wizard", {false, true, false, false, true, false, false, false, 0, 0}},
        {"-FX", {false, false, false, false, false, true, false, false, 0, 0}},
        {"-PD", {false, false, false, false, false, false, true, false, 0, 0}},
        {"-DD", {false, false, false, true, false, false, false, true, 0, 0}},
        {"-FINGER", {false, false, false, true, false, false, false, false, 1, 0}},
        {"-hasfingerprint", {false, false, false, true, false, false, false, false, 2, 0}},
        {"-FORCEVOLUMESNAPSHOT", {false, false, false, false, false, false, false, false, 0, 1}},
        {"-NOVOLUMESNAPSHOT", {false, false, false, false, false, false, false, false, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        resetEngineState();
        run(c.text);
        expectRunFlags(c.flags);
    }
}

TEST_F(RunModeSwitches, CommandLinesAcrossPasses)
{
    const struct {
        std::vector<std::string> line;
        RunFlagsSeen flags;
    } cases[] = {
        // FORCEINTERACTIVE runs in pass 18, after every other switch, wherever it stands.
        {{"-BATCH", "-FORCEINTERACTIVE"}, {false, false, false, false, false, false, false, false, 0, 0}},
        {{"-FORCEINTERACTIVE", "-WIZARD", "-SURE", "-BATCH"}, {false, false, false, false, false, false, false, false, 0, 0}},
        // It leaves blind and console-only runs alone.
        {{"-BLIND", "-FORCEINTERACTIVE"}, {false, false, true, true, false, false, false, false, 0, 0}},
        // Both snapshot switches run in pass 16: the later one wins.
        {{"-FORCEVOLUMESNAPSHOT", "-NOVOLUMESNAPSHOT"}, {false, false, false, false, false, false, false, false, 0, 2}},
        {{"-NOVOLUMESNAPSHOT", "-FORCEVOLUMESNAPSHOT"}, {false, false, false, false, false, false, false, false, 0, 1}},
        {{"-HASFINGERPRINT", "-FINGER"}, {false, false, false, true, false, false, false, false, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.front() + " " + c.line.back());
        resetEngineState();
        runCommandLine(c.line);
        expectRunFlags(c.flags);
    }
}

TEST_F(RunModeSwitches, BooleanSettings)
{
    const struct {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {"-QUIET", "Tovra::FlagQuiet", "true"},
        {"-HIDE", "Tovra::show", "false"},
        {"-sgt", "Tovra::RunFromConsole", "true"},
        {"-RB", "Tovra::flagReboot", "true"},
        {"-NOFILE", "Tovra::FlagNoFileRequest", "true"},
        {"-SUMMARY", "Tovra::summary", "true"},
        {"-PROFILE", "Tovra::Profile", "true"},
        {"-UPDATEHELP", "Tovra::updateHelp", "true"},
        {"-TVWRAP", "Tovra::FlagRunFromTvwrap", "true"},
        {"-DPREFTVRA", "LfoFilesystemManager::PreferOS", "false"},
        {"-FNW", "Corvane::noWrite", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        clearSettings();
        run(c.text);
        EXPECT_EQ(settings().getString(c.key, "?"), c.value);
        // Nothing but that key.
        std::vector<std::string> keys;
        settings().getConfiguration().get()->keys(keys);
        EXPECT_EQ(keys.size(), 1u);
    }
    // None of them touches a run flag.
    expectRunFlags({false, false, false, false, false, false, false, false, 0, 0});
}

TEST_F(RunModeSwitches, TextSettings)
{
    const struct {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {"-DFILE=stats.txt", "Tovra::DumpLogFile", "stats.txt"},
        {"-AFILE=C:\\Logs\\Err Report.txt", "Tovra::AbortLogPath", "C:\\Logs\\Err Report.txt"},
        {"-dlist=CDEF", "Tovra::DriveList", "CDEF"},
        {"-SKIP=@skip.lst", "Tovra::SkipFile", "@skip.lst"},
        {"-SKIP=F:\\*.tmp", "Tovra::SkipFile", "F:\\*.tmp"},
        {"-VAR=mode:fast", "vars.mode", "fast"},
        {"-VAR=a:b:c", "vars.a", "b:c"},
        {"-VAR=debug", "vars.debug", "1"},
        {"-VAR:x:1", "vars.x", "1"},
        {"-VAR=empty:", "vars.empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        run(c.text);
        EXPECT_EQ(settings().getString(c.key, "?"), c.value);
    }
    // A later SKIP replaces an earlier one.
    run("-SKIP=first");
    run("-SKIP=second");
    EXPECT_EQ(settings().getString("Tovra::SkipFile", ""), "second");
}

TEST_F(RunModeSwitches, SkipConditionLength)
{
    const std::string longest(kSkipNameMax, 'k');
    run("-SKIP=" + longest);
    EXPECT_EQ(settings().getString("Tovra::SkipFile", ""), longest);

    const GError error = usageErrorOf("-SKIP=" + longest + "x");
    EXPECT_EQ(error.getText(), "Length of skip name must 256 or less");
    EXPECT_EQ(settings().getString("Tovra::SkipFile", ""), longest);
}

TEST_F(RunModeSwitches, UsageErrors)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"-BATCH=1", "Switch usage error, usage: -BATCH"},
        {"-blind:x", "Switch usage error, usage: -BLIND"},
        {"-WIZARD2", "Switch usage error, usage: -WIZARD"},
        {"-FORCEINTERACTIVE=no", "Switch usage error, usage: -FORCEINTERACTIVE"},
        {"-HIDE=1", "Switch usage error, usage: -HIDE"},
        {"-PD:2", "Switch usage error, usage: -PD"},
        {"-NOVOLUMESNAPSHOT=c", "Switch usage error, usage: -NOVOLUMESNAPSHOT"},
        {"-DFILE=", "Switch usage error, usage: -DFILE=filename"},
        {"-afile", "Switch usage error, usage: -AFILE=filename"},
        {"-DLIST", "Switch usage error, usage: -DLIST=<driveletters> eg. -dlist=CDEF"},
        {"-SKIP=", "Switch usage error, usage: -SKIP=skip name"},
        {"-SKIP:x", "Switch usage error, usage: -SKIP=skip name"},
        {"-VAR", "Switch usage error, usage: -VAR=variable:value.  Assigns a global variable for javascript."},
        // A variable needs a name.
        {"-VAR=", "Switch usage error, usage: -VAR=variable:value.  Assigns a global variable for javascript."},
        {"-VAR=:x", "Switch usage error, usage: -VAR=variable:value.  Assigns a global variable for javascript."},
    };
    for (const auto& c : cases) {
        resetEngineState();
        clearSettings();
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), c.message) << c.text;
        // Nothing was applied.
        expectRunFlags({false, false, false, false, false, false, false, false, 0, 0});
        std::vector<std::string> keys;
        settings().getConfiguration().get()->keys(keys);
        EXPECT_TRUE(keys.empty()) << c.text;
    }
}

TEST_F(RunModeSwitches, LongValuesAreKeptWholeOrRefused)
{
    // A value that fits the switch text is stored whole.
    const std::string value(4000, 'v');
    run("-VAR=long:" + value);
    EXPECT_EQ(settings().getString("vars.long", ""), value);
    run("-DLIST=" + value);
    EXPECT_EQ(settings().getString("Tovra::DriveList", ""), value);

    // One that does not fit is refused, never cut.
    const std::string tooLong(kSwitchTextMax, 'w');
    const GError error = usageErrorOf("-DLIST=" + tooLong);
    EXPECT_NE(error.getText().find("too long"), std::string::npos) << error.getText();
    EXPECT_EQ(settings().getString("Tovra::DriveList", ""), value);
    usageErrorOf("-VAR=x:" + tooLong);
    EXPECT_FALSE(hasSetting("vars.x"));
}

TEST_F(RunModeSwitches, ScriptThenForceInteractive)
{
    const TemporaryDriveC drive("runmode");
    const fs::path& folder = drive.folder();
    std::ofstream(folder / "ops.txt") << "-clone,mode=copy,src=1,dst=2\n";

    legacyRunFlags().back = true;
    runCommandLine({"-SCRIPT=C:\\ops.txt"});
    EXPECT_TRUE(legacyRunFlags().batch);
    EXPECT_TRUE(isScriptMode());
    EXPECT_FALSE(legacyRunFlags().back) << "a script's transfer-option menu offers Quit";

    resetEngineState();
    runCommandLine({"-FORCEINTERACTIVE", "-SCRIPT=C:\\ops.txt", "-WIZARD"});
    EXPECT_FALSE(legacyRunFlags().batch);
    EXPECT_FALSE(legacyRunFlags().wizard);
    EXPECT_FALSE(engineRunFlags().sureMode);
    EXPECT_TRUE(isScriptMode());

    setScriptFile("");
    Platform::Machine::reset();
    fs::remove_all(folder);
}

// Every row of both groups is reached by its own name with its pass and raw
// flag, and names that merely begin with a row's name are not taken by it.
TEST_F(RunModeSwitches, RowsMatchTheirNamesAndPasses)
{
    const struct {
        const char* text;
        const char* row;
        std::uint32_t pass;
        std::uint32_t raw;
    } cases[] = {
        {"*5=x", "*", 1, 0},        {"LOGT", "LOGT", 2, 0},
        {"logm", "LOGM", 2, 0},     {"LOGV", "LOGV", 2, 0},
        {"LOGALL", "LOGALL", 2, 0}, {"LOG=Disk", "LOG", 3, 1},
        {"LOGE=x", "LOGE", 3, 1},   {"LOGF=x", "LOGF", 3, 1},
        {"AFILE=a", "AFILE", 5, 0}, {"DFILE=d", "DFILE", 5, 0},
        {"EMBEDSTRINGS", "EMBEDSTRINGS", 7, 0}, {"EXPORTERRORS", "EXPORTERRORS", 7, 0},
        {"VER=900", "VER", 8, 0},   {"BATCH", "BATCH", 11, 0},
        {"BLIND", "BLIND", 11, 0},  {"DD", "DD", 11, 0},
        {"FINGER", "FINGER", 11, 0}, {"TVWRAP", "TVWRAP", 11, 0},
        {"HASFINGERPRINT", "HASFINGERPRINT", 11, 0}, {"HIDE", "HIDE", 11, 0},
        {"SGT", "SGT", 11, 0},      {"SURE", "SURE", 11, 0},
        {"WIZARD", "WIZARD", 11, 0}, {"FX", "FX", 12, 0},
        {"RB", "RB", 12, 0},        {"DPREFTVRA", "DPREFTVRA", 14, 0},
        {"DI=x", "DI", 15, 0},      {"DLIST=C", "DLIST", 15, 0},
        {"ENTERPREOS", "ENTERPREOS", 15, 0}, {"FNW", "FNW", 15, 0},
        {"H", "H", 15, 0},          {"?", "?", 15, 0},
        {"HELP", "HELP", 15, 0},    {"NOFILE", "NOFILE", 15, 0},
        {"nfwm", "nFWM", 15, 0},    {"PD", "PD", 15, 0},
        {"PROFILE", "PROFILE", 15, 0}, {"QUIET", "QUIET", 15, 0},
        {"SETOSDRIVES", "SETOSDRIVES", 15, 0}, {"SKIP=x", "SKIP", 15, 0},
        {"SUMMARY", "SUMMARY", 15, 0}, {"SYNCDUET", "SYNCDUET", 15, 0},
        {"UPDATEHELP", "UPDATEHELP", 15, 0}, {"VAR=a", "VAR", 15, 0},
        {"FORCEVOLUMESNAPSHOT", "FORCEVOLUMESNAPSHOT", 16, 0},
        {"NOVOLUMESNAPSHOT", "NOVOLUMESNAPSHOT", 16, 0},
        {"FORCEINTERACTIVE", "FORCEINTERACTIVE", 18, 0},
        {"SCRIPT=s", "SCRIPT", 15, 0}, {"kxcrypt", "kxcrypt", 15, 0},
    };
    for (const auto& c : cases) {
        const SwitchEntry* row = findSwitchEntry(c.text);
        ASSERT_NE(row, nullptr) << c.text;
        EXPECT_STREQ(row->name, c.row) << c.text;
        EXPECT_EQ(static_cast<std::uint32_t>(row->pass), c.pass) << c.text;
        EXPECT_EQ(row->rawText, c.raw) << c.text;
    }
    const struct {
        const char* text;
        const char* notRow;
    } longer[] = {{"VERBOSE", "VER"}, {"LOGX", "LOG"}, {"BATCHX", "BATCH"}, {"SURELY", "SURE"},
                  {"DDX", "DD"},      {"PDF", "PD"},   {"VARIABLE", "VAR"}, {"SKIPPED", "SKIP"},
                  {"HX", "H"},        {"DIX", "DI"}};
    for (const auto& c : longer) {
        const SwitchEntry* row = findSwitchEntry(c.text);
        if (row != nullptr) {
            EXPECT_STRNE(row->name, c.notRow) << c.text;
        }
    }
}

} // namespace
} // namespace Tovra::Testing
