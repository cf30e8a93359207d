// Run mode, prompt and report switches: batch, sure, blind, wizard and
// console-only runs, reboot and exit after the operation, report files,
// drive lists, skip conditions and script variables.
#pragma once

#include "tovra/src/core/Switches/SwitchTable.h"

#include <cstddef>
#include <span>

namespace Tovra {

// Settings written here.
inline constexpr const char* kQuietKey = "Tovra::FlagQuiet";
inline constexpr const char* kShowKey = "Tovra::show";
inline constexpr const char* kRunFromConsoleKey = "Tovra::RunFromConsole";
inline constexpr const char* kRebootKey = "Tovra::flagReboot";
inline constexpr const char* kNoFileRequestKey = "Tovra::FlagNoFileRequest";
inline constexpr const char* kSummaryKey = "Tovra::summary";
inline constexpr const char* kProfileKey = "Tovra::Profile";
inline constexpr const char* kUpdateHelpKey = "Tovra::updateHelp";
inline constexpr const char* kRunFromTvwrapKey = "Tovra::FlagRunFromTvwrap";
inline constexpr const char* kPreferOsKey = "LfoFilesystemManager::PreferOS";
inline constexpr const char* kNoWriteKey = "Corvane::noWrite";
inline constexpr const char* kDumpLogFileKey = "Tovra::DumpLogFile";   // default "TVRASTAT.TXT"
inline constexpr const char* kAbortLogPathKey = "Tovra::AbortLogPath"; // default "TOVRAERR.TXT"
inline constexpr const char* kDriveListKey = "Tovra::DriveList";
inline constexpr const char* kSkipFileKey = "Tovra::SkipFile";
inline constexpr const char* kScriptVariablePrefix = "vars.";

// The longest skip condition of -SKIP.
inline constexpr std::size_t kSkipNameMax = 256;

// The rows: passes 5, 11, 12, 14, 15, 16 and 18.
std::span<const SwitchEntry> runModeSwitchRows();

} // namespace Tovra
