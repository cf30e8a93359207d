// Ids of the copy-driver table's messages (table 0x1B).
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_PARTITION_TAKEN_TWICE = 0x1B7A01;

} // namespace Tovra
