// What the program needs of the CD/DVD recording library.
#pragma once

#include <cstdint>

namespace Tovra {

// The library's packed version: bits 16-23 major, 8-15 minor, 0-7 patch.
std::uint32_t CDRLIB_GetVersion();

} // namespace Tovra
