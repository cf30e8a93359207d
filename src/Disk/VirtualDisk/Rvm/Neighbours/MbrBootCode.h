// Stand-in for the disk formats' built-in MBR boot code until they are
// built: a machine without it has no code to give.
#pragma once

#include <cstdint>

namespace Tovra::Disk {

// Copies the 446 bytes of boot code when length is at least 446; length
// becomes 446. This stand-in has none: false, the buffer untouched.
inline bool getDefaultMbrBootCode(std::uint8_t*, std::uint32_t& length)
{
    length = 446;
    return false;
}

} // namespace Tovra::Disk
