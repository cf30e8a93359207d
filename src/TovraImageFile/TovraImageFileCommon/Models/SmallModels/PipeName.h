// Pipe target names: "@PIPE" followed by the pipe's number.
#pragma once

#include <cstdint>

namespace Tovra {

// True for "@PIPE" and decimal digits (read up to the first non-digit) of a
// value other than 0; the value goes to number. A value beyond 32 bits is no
// pipe name.
bool parsePipeName(const char* text, std::uint32_t& number);

} // namespace Tovra
