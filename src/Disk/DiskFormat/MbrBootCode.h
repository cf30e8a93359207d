// The built-in boot code of a master boot record.
#pragma once

#include <cstdint>

namespace Tovra::Disk {

inline constexpr std::uint32_t kMbrBootCodeSize = 446;

// The 446 bytes.
const std::uint8_t* getBuiltInMbrBootCode();

// Copies the code when length is at least 446; length is set to 446 either way.
bool getDefaultMbrBootCode(std::uint8_t* buffer, std::uint32_t& length);

} // namespace Tovra::Disk
