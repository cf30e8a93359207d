// Argument forms and helpers shared by the switch handlers of every group.
#pragma once

#include "Utilities/ConfigurationServer.h"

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
// text from the usage table (empty when it has none).
const char* requireValue(const char* name, const char* rest);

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
