// Texts of the destination layout, restore fix-up and preservation switch
// messages: they are raised with their text and their id
// (raiseUsageErrorText, SwitchMessageIds.h), or stand as the usage text of
// RaiseSwitchUsageError.
#pragma once

namespace Tovra::LayoutMessages {

// Raised alone.
inline constexpr const char* kAssignFormat =
    "=one drive letter for each partition restored or '-' for none, e.g. /assign=CD--FG"; // ERROR_SWITCH_USAGE_ASSIGN_FORMAT
inline constexpr const char* kOnlyOneDiskSignatureSwitch =
    "Cannot specify more than one of -FDSP, -FDSU and -FDSZ."; // ERROR_ONLY_SPECIFY_ONE_OF_FDSP_FDSU_AND_FDSZ

// Usage texts.
inline constexpr const char* kUsageSze = "{F||E||L||n={xxxxM||mmP||F||V}}";                    // ERROR_INVALID_PARAMETER_FOR_SZE
inline constexpr const char* kUsageType =
    ":{PRI||LOG||LVM||DYN={partition,partition}} (only valid for GPT disks)"; // ERROR_INVALID_PARAMETER_FOR_TYPE
inline constexpr const char* kUsageReplace =
    ":<searchFileName>=<replaceFileName>  e.g. -replace:test.txt=a:\\test.txt The replacement file must exist."; // ERROR_SWITCH_USAGE_REPLACE
inline constexpr const char* kUsageFatSize = "(32|64)";
inline constexpr const char* kUsageEquals = "=";

} // namespace Tovra::LayoutMessages
