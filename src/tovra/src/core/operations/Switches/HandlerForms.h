// Argument forms and helpers shared by the switch handlers of every group.
#pragma once

#include "Utilities/ConfigurationServer.h"
#include "tovra/src/core/base/MessageIds/SwitchUsageText.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::SwitchForms {

// The settings store of the live service manager; its accessors throw
// Poco::NullPointerException when there is none.
Utilities::ConfigurationRef settings();

// Form "none": rest must be empty, else the usage error with an empty usage
// text for the switch name.
void requireNone(const char* name, const char* rest);
// Form "=value": rest must be '=' and at least one character; answers the
// text behind the '='. Otherwise the usage error with the switch's usage
// text from the usage table (empty when it has none), or with usage.
const char* requireValue(const char* name, const char* rest);
const char* requireValue(const char* name, const char* rest, SwitchUsageText usage);

// The switch name as a message shows it: a prefix row's '>' left out.
std::string shownName(const char* name);
// The usage error "Switch usage error, usage: -<shown name><usage>".
[[noreturn]] void raiseUsage(const char* name, SwitchUsageText usage);
// Form "<c>value" with c one of separators and at least one character
// behind it; answers the value. Otherwise the usage error with usage.
const char* requireSeparated(const char* name, const char* rest, const char* separators, SwitchUsageText usage);
// "=value" (at least one character) answers the value; anything else is
// the value itself (a number or name directly behind the switch name).
const char* valueBehindName(const char* rest);

// "Value of <what> too long (at most <limit> characters)": a value is
// refused whole, never cut.
[[noreturn]] void raiseValueTooLong(const char* what, std::size_t limit);
// Refuses a value longer than limit characters, naming the switch and the
// limit, never the value.
void requireLength(const char* name, const char* value, std::size_t limit);
// Copies text into destination (size bytes); a text that does not fit is
// refused rather than cut.
void copyFitting(char* destination, std::size_t size, const std::string& text, const char* what);

// C's atoi without its undefined overflow: beyond int it clamps.
int atoiValue(const char* text) noexcept;
// A whole number: an unsigned 64-bit decimal that makes up the whole text.
bool wholeNumber(const char* text, std::uint64_t& value) noexcept;

// ASCII case-insensitive comparisons.
char upperAscii(char c) noexcept;
bool equalNoCase(const char* a, const char* b) noexcept;
bool beginsNoCase(const char* text, const char* prefix) noexcept;

// Copies text into destination (size bytes), cut to fit and NUL-terminated.
void copyText(char* destination, std::size_t size, const std::string& text) noexcept;

// "Tovra::TransferOption" = the current transfer option.
void publishTransferOption();

} // namespace Tovra::SwitchForms
