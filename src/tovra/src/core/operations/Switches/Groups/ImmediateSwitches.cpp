#include "tovra/src/core/operations/Switches/Groups/ImmediateSwitches.h"

#include "tovra/src/core/destination/FilePreservation/AgentFiles.h"
#include "tovra/src/core/base/MessageIds/RunModeMessages.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "TvRegUpd/OsDrives.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageFormat.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/run/RunState/TovraState.h"

#include "Core/LogManager.h"
#include "Core/Trace.h"
#include "Efi/Uefi.h"
#include "Hal/Version/Version.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace Tovra {

const char* const kConsoleHelpText =
    "\n"
    "Usage:\n"
    "tovra -CLONE, \n"
    "    mode = { [P]COPY||[P] {LOAD||RESTORE} || [P] {DUMP||CREATE} },\n"
    "    src = { drive||file||drive:partition[\\\\file]||\n"
    "           @MCsession||@MTx||@OS||@OS:device }, \n"
    "    dst={drive||file||drive:partition[\\\\file]||@MCsession||@MTx||@OS:device},\n"
    "    sze{E||F||L||n={nnnnM||nnP||F||V}}";

namespace {

constexpr const char* kClassName = "ImmediateSwitches";
constexpr int kExitCodeDone = 0;

using namespace SwitchForms;

void printToStandardOutput(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

bool isDecimalDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// -*d, -*d:number or -*d=text.
void handleDebugSwitch(const char* name, char*, char* rest)
{
    const char form = rest[0] != '\0' ? rest[1] : '\0';
    if (!isDecimalDigit(rest[0]) || (form != '\0' && form != ':' && form != '='))
        RaiseSwitchUsageError(name, RunModeMessages::kUsageDebug);
    DebugSwitchValue& value = legacyRunFlags().debug[rest[0] - '0'];
    value.given = true;
    const char* argument = rest + 2;
    if (form == ':' && *argument != '\0')
        value.number = atoiValue(argument);
    if (form == '=' && *argument != '\0')
        value.text = argument;
}

void handleLogLevel(const char* name, char*, char* rest)
{
    requireNone(name, rest);
    int level = Core::LogManager::kLevelTerse;
    if (equalNoCase(name, "LOGM"))
        level = Core::LogManager::kLevelMedium;
    else if (equalNoCase(name, "LOGV"))
        level = Core::LogManager::kLevelVerbose;
    else if (equalNoCase(name, "LOGALL"))
        level = Core::LogManager::kLevelAll;
    getLogManager().setLevel(level);
}

// LOG, LOGF and LOGE (raw rows: the prefix is never cut).
void handleClassLog(const char* name, char*, char* rest)
{
    if (rest[0] != '=' || rest[1] == '\0')
        RaiseSwitchUsageError(name, RunModeMessages::kUsageLog);
    const char* prefix = rest + 1;
    Core::LogManager& manager = getLogManager();
    if (equalNoCase(name, "LOGE"))
        manager.addEnvironmentSection(prefix);
    else
        manager.addClassLog(prefix, &std::cout, equalNoCase(name, "LOGF"));
}

void handleExportErrors(const char* name, char*, char* rest)
{
    Core::TraceScope scope(kClassName, "handleExportErrors");
    requireNone(name, rest);
    exportErrorCodes(kErrorCodesFileName);
    Exit(kExitCodeDone);
}

void handleEmbedStrings(const char* name, char*, char* rest)
{
    requireNone(name, rest);
}

void handleVersion(const char* name, char*, char* rest)
{
    Core::TraceScope scope(kClassName, "handleVersion");
    if (rest[0] == '\0') {
        printToStandardOutput(versionInfoText().c_str());
        Exit(kExitCodeDone);
        return;
    }
    if (rest[0] != '=' || rest[1] == '\0')
        RaiseSwitchUsageError(name, RunModeMessages::kUsageMinimumVersion);
    const int required = atoiValue(rest + 1);
    if (required > getVersionNumber())
        raiseUsageErrorText(ERROR_DIFFERENT_VERSION_REQUIRED, RunModeMessages::kDifferentVersionRequired,
                            getMajorVersion(), 10 * getMinorVersion() + getPatchVersion(), required / 100,
                            required % 100);
}

void handleHelp(const char* name, char*, char* rest)
{
    Core::TraceScope scope("a_h");
    requireNone(name, rest);
    // Without an interface and a screen to show the help screen on, the help
    // goes to the console as in a console-only run.
    if (legacyRunFlags().consoleOnly || !getInterfaceCallback().showHelp())
        printToStandardOutput((std::string(kConsoleHelpText) + "\n").c_str());
    Exit(kExitCodeDone);
}

void handleWithdrawnDi(const char*, char*, char*)
{
    printToStandardOutput(getMessageTextOr(ERROR_SWITCH_DI, RunModeMessages::kDiSwitch).c_str());
    Exit(kExitCodeDone);
}

void handleEnterPreOs(const char* name, char*, char* rest)
{
    Core::TraceScope scope(kClassName, "handleEnterPreOs");
    requireNone(name, rest);
    if (Hal::isWindowsPE() && !TvRegUpd::OsDrives::revertDriveLetters())
        raiseInternalError(RunModeMessages::kRevertDriveLettersFailedCode, "%s",
                           RunModeMessages::kRevertDriveLettersFailed);
    AgentFiles().saveAgentCertificates();
    Exit(kExitCodeDone);
}

void handleSyncDuet(const char* name, char*, char* rest)
{
    Core::TraceScope scope(kClassName, "handleSyncDuet");
    requireNone(name, rest);
    Efi::Uefi().syncDuetVariables();
    Exit(kExitCodeDone);
}

void handleNoFirewallManipulation(const char*, char*, char*)
{
    settings().setBool(kFirewallManipulationKey, false);
}

const SwitchEntry kImmediateRows[] = {
    {"*", &handleDebugSwitch, SwitchPass::Debug, 0},
    {"LOGT", &handleLogLevel, SwitchPass::LogLevel, 0},
    {"LOGM", &handleLogLevel, SwitchPass::LogLevel, 0},
    {"LOGV", &handleLogLevel, SwitchPass::LogLevel, 0},
    {"LOGALL", &handleLogLevel, SwitchPass::LogLevel, 0},
    {"LOG", &handleClassLog, SwitchPass::LogOutput, 1},
    {"LOGE", &handleClassLog, SwitchPass::LogOutput, 1},
    {"LOGF", &handleClassLog, SwitchPass::LogOutput, 1},
    {"EMBEDSTRINGS", &handleEmbedStrings, SwitchPass::Strings, 0},
    {"EXPORTERRORS", &handleExportErrors, SwitchPass::Strings, 0},
    {"VER", &handleVersion, SwitchPass::Version, 0},
    {"DI", &handleWithdrawnDi, SwitchPass::Options, 0},
    {"nFWM", &handleNoFirewallManipulation, SwitchPass::Options, 0},
    {"ENTERPREOS", &handleEnterPreOs, SwitchPass::Options, 0},
    {"H", &handleHelp, SwitchPass::Options, 0},
    {"?", &handleHelp, SwitchPass::Options, 0},
    {"HELP", &handleHelp, SwitchPass::Options, 0},
    {"SETOSDRIVES", &handleEnterPreOs, SwitchPass::Options, 0},
    {"SYNCDUET", &handleSyncDuet, SwitchPass::Options, 0},
};

} // namespace

void exportErrorCodes(const std::string& path)
{
    Core::TraceScope scope(kClassName, "exportErrorCodes");
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    const int count = getErrorTableSize();
    for (int index = 0; index < count && out; ++index) {
        std::uint32_t id = 0;
        const char* idName = nullptr;
        const char* text = nullptr;
        if (!getErrorTableEntry(index, id, idName, text) || idName == nullptr || std::strstr(idName, "ERROR_") == nullptr)
            continue;
        char number[16];
        std::snprintf(number, sizeof number, "%-10u", static_cast<unsigned>(id));
        std::string line = number;
        line += text != nullptr ? text : "";
        for (char& c : line) {
            if (c == '\r' || c == '\n')
                c = ' ';
        }
        line += '\n';
        out << line;
    }
    out.close();
    // An export that could not be written must not end the run as if it had.
    if (!out)
        raiseSystemErrorText(ERROR_CANNOT_WRITE_ERROR_CODE_FILE, RunModeMessages::kCannotWriteErrorCodeFile,
                             path.c_str());
}

std::string versionInfoText()
{
    char version[32];
    if (!useFullVersionText() && useShortVersionText())
        std::snprintf(version, sizeof version, "%d.%d.%d", getMajorVersion(), getMinorVersion(), getPatchVersion());
    else
        std::snprintf(version, sizeof version, "%s", getFullVersion());
    char line[kFormatBufferSize];
    const int build = getBuildNumber();
    if (const char* cdrlib = getCdrLibVersionText()) {
        const MessageArgument arguments[] = {version, build, cdrlib, getBuildDate(), getBuildTime()};
        formatMessageText(line, sizeof line,
                          getMessageTextOr(MSG_CMD_LINE_VERSION_INFO_CDR, RunModeMessages::kVersionInfoCdr).c_str(),
                          arguments);
    } else {
        const MessageArgument arguments[] = {version, build, getBuildDate(), getBuildTime()};
        formatMessageText(line, sizeof line,
                          getMessageTextOr(MSG_CMD_LINE_VERSION_INFO_NOCDR, RunModeMessages::kVersionInfoNoCdr).c_str(),
                          arguments);
    }
    return ExpandProductTokens(line);
}

std::span<const SwitchEntry> immediateSwitchRows()
{
    return kImmediateRows;
}

} // namespace Tovra
