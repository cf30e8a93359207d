// Ids of the FAT driver's messages (table 0x1B).
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_FAT12_TOO_MANY_CLUSTERS = 0x1BF981;
inline constexpr std::uint32_t MSG_BAD_TARGET_BPB = 0x1BF982;
inline constexpr std::uint32_t QUESTION_PARTITION_TYPED_AS_FAT12_ASSUME_16 = 0x1BF983;
inline constexpr std::uint32_t ERROR_FAT_GEOMETRY_OUT_OF_RANGE = 0x1BF984;

void linkFatMessages() noexcept;

} // namespace Tovra
