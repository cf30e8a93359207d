// The stream types of the own engines and their lower-case names.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

inline constexpr std::uint32_t kStreamTypeUnspecified = 0xFFFFFFFF;

// The table's name; "unspecified" for a value it does not hold.
const char* streamTypeName(std::uint32_t type) noexcept;
// Lower-cased, units of 0x80 and above dropped, compared exactly;
// 0xFFFFFFFF when no name matches.
std::uint32_t parseStreamType(const std::u16string& text);

} // namespace Tovra::Filesystem
