// Texts of the run-mode, immediate-action and logging switch messages: they
// are raised (with their ids, SwitchMessageIds.h) or printed with their text.
#pragma once

namespace Tovra::RunModeMessages {

// Usage texts (behind "Switch usage error, usage: -NAME").
inline constexpr const char* kUsageDiskList = "=<driveletters> eg. -dlist=CDEF";                           // ERROR_SWITCH_USAGE_DISK_LIST
inline constexpr const char* kUsageSkipName = "=skip name";                                                // ERROR_SWITCH_USAGE_SKIPNAME
inline constexpr const char* kUsageVar = "=variable:value.  Assigns a global variable for javascript.";     // ERROR_SWITCH_USAGE_VAR
inline constexpr const char* kUsageLog = "=logkey";                                                        // ERROR_SWITCH_USAGE_LOG
inline constexpr const char* kUsageMinimumVersion = "(=minimum version)";                                  // ERROR_SWITCH_USAGE_MINIMUM_VERSION
inline constexpr const char* kUsageDebug = "#[:NNN|=XXX]";

// Errors and notices.
inline constexpr const char* kSkipNameTooLong = "Length of skip name must 256 or less";                    // ERROR_SKIP_NAME_LENGTH_256_OR_LESS
inline constexpr const char* kDifferentVersionRequired =
    "Cannot run: This is version %d.%02d, but version %d.%02d required\n";                                 // ERROR_DIFFERENT_VERSION_REQUIRED
inline constexpr const char* kVersionInfoCdr = "|l %s (build=%d, cdrlib=%s). Built on %s %s.\n|Cp\n";     // MSG_CMD_LINE_VERSION_INFO_CDR
inline constexpr const char* kVersionInfoNoCdr = "|l %s (build=%d). Built on %s %s.\n|Cp\n";              // MSG_CMD_LINE_VERSION_INFO_NOCDR
inline constexpr const char* kDiSwitch = "The di switch is no longer supported, please use the dd switch"; // ERROR_SWITCH_DI
inline constexpr const char* kCannotWriteErrorCodeFile = "Cannot write the error code file %s\n";
inline constexpr const char* kRevertDriveLettersFailed = "Failed to revert OS drive letters";
inline constexpr int kRevertDriveLettersFailedCode = 19500;

} // namespace Tovra::RunModeMessages
