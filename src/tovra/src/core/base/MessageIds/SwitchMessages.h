// Texts of the switch messages raised with their text and their id
// (raiseUsageErrorText, SwitchMessageIds.h).
#pragma once

#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchUsageText.h"

namespace Tovra::SwitchMessages {

// Keyword reader.
inline constexpr const char* kDuplicateKeyword = "Duplicate %s keyword\n";             // ERROR_DUPLICATE_KEYWORD
inline constexpr const char* kEqualExpectedAfter = "'=' expected after %s\n";          // ERROR_EQUAL_EXPECTED_AFTER
inline constexpr const char* kComaOrNullExpectedAfter = "',' or null expected after %s\n"; // ERROR_COMA_OR_NULL_EXPECTED_AFTER
inline constexpr const char* kKeywordTooLong = "Keyword too long (at most %u characters)\n";
inline constexpr const char* kValueTooLong = "Value of %s too long (at most %u characters)\n";

// Switch processing and scripts.
inline constexpr const char* kSwitchTooLong = "Switch -%s too long (at most %u characters)\n";
inline constexpr const char* kScriptLineTooLong = "Line %llu of script file %s too long (at most %u characters)\n";

// Usage texts.
inline constexpr SwitchUsageText kUsageName{ERROR_SWITCH_USAGE_NAME, "=name"};

// The switch usage table's texts.
inline constexpr SwitchUsageText kUsageFilename{ERROR_SWITCH_USAGE_FILENAME, "=filename"};
inline constexpr SwitchUsageText kUsageMcyl{ERROR_SWITCH_USAGE_MCYL, "MCYL (maxout cylinder) must be set to 1022 or 1023"};
inline constexpr SwitchUsageText kUsageDiskLimit{ERROR_SWITCH_USAGE_DISK_LIMIT, "=disklimit"};
inline constexpr SwitchUsageText kUsageBootDrive{ERROR_SWITCH_USAGE_BOOT_DRIVE, "Boot drive must be set to 1 or greater"};
inline constexpr SwitchUsageText kUsageDisableDrive{ERROR_SWITCH_USAGE_DISABLE_DRIVE, "=driveletter"};
inline constexpr SwitchUsageText kUsageAssign{ERROR_SWITCH_USAGE_ASSIGN_FORMAT,
                                              "=one drive letter for each partition restored or '-' for none, e.g. /assign=CD--"};
inline constexpr SwitchUsageText kUsageVmdkSize{ERROR_SWITCH_USAGE_VMDK_SIZE, "=size in MB to create the vmdk disk."};
inline constexpr SwitchUsageText kUsageVmdkType{ERROR_SWITCH_USAGE_VMDK_TYPE,
                                                "=type of vmdk disk to create, one of: sparse or flat."};
inline constexpr SwitchUsageText kUsageVmdkAdapter{ERROR_SWITCH_USAGE_VMDK_ADAPTER,
                                                   "=adapter for vmdk disk to create, one of: ide, busLogic, lsiLogic."};
inline constexpr SwitchUsageText kUsageVmdkVersion{
    ERROR_SWITCH_USAGE_VMDK_HW_VERSION, "=hardware version of the created vmdk disk, e.g. 4 for VMware Server 1.0.7."};
inline constexpr SwitchUsageText kUsageVhdType{ERROR_SWITCH_USAGE_VHD_TYPE,
                                               "=type of vhd disk to create, one of: fixed or dynamic."};
inline constexpr SwitchUsageText kUsageVhdSize{ERROR_SWITCH_USAGE_VHD_SIZE, "=size in MB to create the vhd disk."};

} // namespace Tovra::SwitchMessages
