// Texts of the destination layout, restore fix-up and preservation switch
// messages: they are raised with their text and their id
// (raiseUsageErrorText, SwitchMessageIds.h), or stand as the usage text of
// RaiseSwitchUsageError.
#pragma once

#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchUsageText.h"

namespace Tovra::LayoutMessages {

// Raised alone.
inline constexpr const char* kAssignFormat =
    "=one drive letter for each partition restored or '-' for none, e.g. /assign=CD--FG"; // ERROR_SWITCH_USAGE_ASSIGN_FORMAT
inline constexpr const char* kOnlyOneDiskSignatureSwitch =
    "Cannot specify more than one of -FDSP, -FDSU and -FDSZ."; // ERROR_ONLY_SPECIFY_ONE_OF_FDSP_FDSU_AND_FDSZ

// Usage texts.
inline constexpr SwitchUsageText kUsageSze{ERROR_INVALID_PARAMETER_FOR_SZE, "{F||E||L||n={xxxxM||mmP||F||V}}"};
inline constexpr SwitchUsageText kUsageType{ERROR_INVALID_PARAMETER_FOR_TYPE,
    ":{PRI||LOG||LVM||DYN={partition,partition}} (only valid for GPT disks)"};
inline constexpr SwitchUsageText kUsageReplace{ERROR_SWITCH_USAGE_REPLACE,
    ":<searchFileName>=<replaceFileName>  e.g. -replace:test.txt=a:\\test.txt The replacement file must exist."};
inline constexpr const char* kUsageFatSize = "(32|64)";
inline constexpr const char* kUsageEquals = "=";

} // namespace Tovra::LayoutMessages
