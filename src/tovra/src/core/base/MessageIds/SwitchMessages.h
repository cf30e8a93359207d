// Texts of the switch messages raised with their text and their id
// (raiseUsageErrorText, SwitchMessageIds.h).
#pragma once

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
inline constexpr const char* kUsageName = "=name"; // ERROR_SWITCH_USAGE_NAME

} // namespace Tovra::SwitchMessages
