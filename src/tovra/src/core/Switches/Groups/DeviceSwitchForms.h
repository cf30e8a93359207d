// Argument forms shared by the session, image-file, tape and NTFS engine
// switch handlers.
#pragma once

#include <cstddef>
#include <string>

namespace Tovra::DeviceSwitchForms {

// The switch name as a message shows it: a prefix row's '>' left out.
std::string shownName(const char* name);

// The usage error "Switch usage error, usage: -<name><usage>".
[[noreturn]] void raiseUsage(const char* name, const char* usage);

// Form "<c>value" with c one of separators and at least one character
// behind it; answers the value. Otherwise the usage error with usage.
const char* requireSeparated(const char* name, const char* rest, const char* separators, const char* usage);

// "=value" (at least one character) answers the value; anything else is
// the value itself (a number or name directly behind the switch name).
const char* valueBehindName(const char* rest);

// Refuses a value longer than limit characters with a usage error that
// names the switch and the limit, never the value.
void requireLength(const char* name, const char* value, std::size_t limit);

} // namespace Tovra::DeviceSwitchForms
