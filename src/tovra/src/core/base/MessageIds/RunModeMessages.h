// Texts of the run-mode, immediate-action and logging switch messages: they
// are raised (with their ids, SwitchMessageIds.h) or printed with their text.
#pragma once

#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchUsageText.h"

namespace Tovra::RunModeMessages {

// Usage texts (behind "Switch usage error, usage: -NAME").
inline constexpr SwitchUsageText kUsageDiskList{ERROR_SWITCH_USAGE_DISK_LIST, "=<driveletters> eg. -dlist=CDEF"};
inline constexpr SwitchUsageText kUsageSkipName{ERROR_SWITCH_USAGE_SKIPNAME, "=skip name"};
inline constexpr SwitchUsageText kUsageVar{ERROR_SWITCH_USAGE_VAR, "=variable:value.  Assigns a global variable for javascript."};
inline constexpr SwitchUsageText kUsageLog{ERROR_SWITCH_USAGE_LOG, "=logkey"};
inline constexpr SwitchUsageText kUsageMinimumVersion{ERROR_SWITCH_USAGE_MINIMUM_VERSION, "(=minimum version)"};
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
