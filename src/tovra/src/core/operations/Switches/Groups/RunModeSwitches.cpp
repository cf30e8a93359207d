#include "tovra/src/core/operations/Switches/Groups/RunModeSwitches.h"

#include "Utilities/Settings/SettingKeys.h"

#include "tovra/src/core/base/MessageIds/RunModeMessages.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"

#include "tovra/src/core/base/LegacyRunFlags.h"

#include "Core/Trace.h"

#include <cstring>
#include <string>

namespace Tovra {

namespace {

constexpr const char* kClassName = "RunModeSwitches";

using namespace SwitchForms;

// "=value" with a usage text of the switch's own.
const char* requireValueWithUsage(const char* name, const char* rest, SwitchUsageText usage)
{
    if (rest[0] != '=' || rest[1] == '\0')
        RaiseSwitchUsageError(name, usage);
    return rest + 1;
}

// Switches of form "none" that write one boolean setting.
struct SettingFlag {
    const char* name;
    const Utilities::SettingKey<bool>& key;
    bool value;
};

const SettingFlag kSettingFlags[] = {
    {"QUIET", Utilities::Keys::kFlagQuiet, true},
    {"HIDE", Utilities::Keys::kShow, false},
    {"SGT", Utilities::Keys::kRunFromConsole, true},
    {"RB", Utilities::Keys::kFlagReboot, true},
    {"NOFILE", Utilities::Keys::kFlagNoFileRequest, true},
    {"SUMMARY", Utilities::Keys::kSummary, true},
    {"PROFILE", Utilities::Keys::kProfile, true},
    {"UPDATEHELP", Utilities::Keys::kUpdateHelp, true},
    {"DPREFTVRA", Utilities::Keys::kPreferOs, false},
    {"FNW", Utilities::Keys::kNoWrite, true},
    {"TVWRAP", Utilities::Keys::kFlagRunFromTvwrap, true},
};

void applySettingFlag(const char* name, const char* rest)
{
    requireNone(name, rest);
    for (const SettingFlag& flag : kSettingFlags) {
        if (equalNoCase(flag.name, name)) {
            settings().set(flag.key, flag.value);
            return;
        }
    }
}

void handleSettingFlag(const char* name, char*, char* rest)
{
    Core::TraceScope scope(kClassName, "handleSettingFlag");
    applySettingFlag(name, rest);
}

void handleTvwrap(const char* name, char*, char* rest)
{
    Core::TraceScope scope("a_tvwrap");
    applySettingFlag(name, rest);
}

void handleBatch(const char* name, char*, char* rest)
{
    requireNone(name, rest);
    legacyRunFlags().batch = true;
    engineRunFlags().sureMode = true;
}

void handleBlind(const char* name, char*, char* rest)
{
    requireNone(name, rest);
    LegacyRunFlags& flags = legacyRunFlags();
    flags.consoleOnly = true;
    flags.blind = true;
    flags.batch = true;
    engineRunFlags().sureMode = true;
}

void handleSure(const char* name, char*, char* rest)
{
    requireNone(name, rest);
    engineRunFlags().sureMode = true;
}

void handleWizard(const char* name, char*, char* rest)
{
    requireNone(name, rest);
    legacyRunFlags().wizard = true;
    engineRunFlags().sureMode = true;
}

// Pass 18: overrides BATCH, SURE, WIZARD and SCRIPT wherever they stand;
// blind and console-only runs stay so.
void handleForceInteractive(const char* name, char*, char* rest)
{
    requireNone(name, rest);
    legacyRunFlags().wizard = false;
    engineRunFlags().sureMode = false;
    legacyRunFlags().batch = false;
}

void handleExitAfterClone(const char* name, char*, char* rest)
{
    requireNone(name, rest);
    engineRunFlags().exitAfterClone = true;
}

void handleStatisticsAfterRun(const char* name, char*, char* rest)
{
    requireNone(name, rest);
    legacyRunFlags().statisticsAfterRun = true;
}

void handleDiskStatistics(const char* name, char*, char* rest)
{
    requireNone(name, rest);
    legacyRunFlags().diskStatistics = true;
    legacyRunFlags().consoleOnly = true;
}

void handleFingerprint(const char* name, char*, char* rest)
{
    requireNone(name, rest);
    legacyRunFlags().consoleOnly = true;
    legacyRunFlags().fingerprintMode = equalNoCase(name, "FINGER") ? kFingerprintList : kFingerprintCheck;
}

void handleSnapshotMode(const char* name, char*, char* rest)
{
    requireNone(name, rest);
    legacyRunFlags().snapshotMode = equalNoCase(name, "NOVOLUMESNAPSHOT") ? kSnapshotNever : kSnapshotFirst;
}

void handleReportFile(const char* name, char*, char* rest)
{
    Core::TraceScope scope(kClassName, "handleReportFile");
    const char* path = requireValue(name, rest);
    settings().set(equalNoCase(name, "DFILE") ? Utilities::Keys::kDumpLogFile : Utilities::Keys::kAbortLogPath, path);
}

void handleDriveList(const char* name, char*, char* rest)
{
    const char* letters = requireValueWithUsage(name, rest, RunModeMessages::kUsageDiskList);
    settings().set(Utilities::Keys::kDriveList, letters);
}

void handleSkip(const char* name, char*, char* rest)
{
    Core::TraceScope scope(kClassName, "handleSkip");
    const char* condition = requireValueWithUsage(name, rest, RunModeMessages::kUsageSkipName);
    if (std::strlen(condition) > kSkipNameMax)
        raiseUsageErrorText(ERROR_SKIP_NAME_LENGTH_256_OR_LESS, "%s", RunModeMessages::kSkipNameTooLong);
    settings().set(Utilities::Keys::kSkipFile, condition);
}

// -VAR=name:value; the character in front of the name is passed over, the
// first ':' ends the name, and a name alone gets the value "1".
void handleVar(const char* name, char*, char* rest)
{
    Core::TraceScope scope(kClassName, "handleVar");
    if (rest[0] == '\0')
        RaiseSwitchUsageError(name, RunModeMessages::kUsageVar);
    const std::string assignment = rest + 1;
    const std::size_t colon = assignment.find(':');
    const std::string variable = assignment.substr(0, colon);
    // A variable without a name cannot be read back by the script engine.
    if (variable.empty())
        RaiseSwitchUsageError(name, RunModeMessages::kUsageVar);
    const std::string value = colon == std::string::npos ? std::string("1") : assignment.substr(colon + 1);
    settings().setString(kScriptVariablePrefix + variable, value);
}

const SwitchEntry kRunModeRows[] = {
    {"AFILE", &handleReportFile, SwitchPass::ArgumentFiles, 0},
    {"DFILE", &handleReportFile, SwitchPass::ArgumentFiles, 0},
    {"BATCH", &handleBatch, SwitchPass::RunMode, 0},
    {"BLIND", &handleBlind, SwitchPass::RunMode, 0},
    {"DD", &handleDiskStatistics, SwitchPass::RunMode, 0},
    {"FINGER", &handleFingerprint, SwitchPass::RunMode, 0},
    {"TVWRAP", &handleTvwrap, SwitchPass::RunMode, 0},
    {"HASFINGERPRINT", &handleFingerprint, SwitchPass::RunMode, 0},
    {"HIDE", &handleSettingFlag, SwitchPass::RunMode, 0},
    {"SGT", &handleSettingFlag, SwitchPass::RunMode, 0},
    {"SURE", &handleSure, SwitchPass::RunMode, 0},
    {"WIZARD", &handleWizard, SwitchPass::RunMode, 0},
    {"FX", &handleExitAfterClone, SwitchPass::RunEnd, 0},
    {"RB", &handleSettingFlag, SwitchPass::RunEnd, 0},
    {"DPREFTVRA", &handleSettingFlag, SwitchPass::AfterSettingsFile, 0},
    {"DLIST", &handleDriveList, SwitchPass::Options, 0},
    {"FNW", &handleSettingFlag, SwitchPass::Options, 0},
    {"NOFILE", &handleSettingFlag, SwitchPass::Options, 0},
    {"PD", &handleStatisticsAfterRun, SwitchPass::Options, 0},
    {"PROFILE", &handleSettingFlag, SwitchPass::Options, 0},
    {"QUIET", &handleSettingFlag, SwitchPass::Options, 0},
    {"SKIP", &handleSkip, SwitchPass::Options, 0},
    {"SUMMARY", &handleSettingFlag, SwitchPass::Options, 0},
    {"UPDATEHELP", &handleSettingFlag, SwitchPass::Options, 0},
    {"VAR", &handleVar, SwitchPass::Options, 0},
    {"FORCEVOLUMESNAPSHOT", &handleSnapshotMode, SwitchPass::Operation, 0},
    {"NOVOLUMESNAPSHOT", &handleSnapshotMode, SwitchPass::Operation, 0},
    {"FORCEINTERACTIVE", &handleForceInteractive, SwitchPass::Interactive, 0},
};

} // namespace

std::span<const SwitchEntry> runModeSwitchRows()
{
    return kRunModeRows;
}

} // namespace Tovra
