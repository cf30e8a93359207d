// The clone engine's transfer options: the operation a run performs.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t OPTION_DISK_TO_DISK = 40;
inline constexpr std::uint32_t OPTION_DISK_TO_FILE = 41;
inline constexpr std::uint32_t OPTION_FILE_TO_DISK = 42;
inline constexpr std::uint32_t OPTION_PART_TO_PART = 50;
inline constexpr std::uint32_t OPTION_PART_TO_FILE = 51;
inline constexpr std::uint32_t OPTION_FILE_TO_PART = 52;
inline constexpr std::uint32_t OPTION_CHECK_DISK = 60; // a capture whose output is not kept
inline constexpr std::uint32_t OPTION_CHECK_FILE = 61; // an image check
inline constexpr std::uint32_t OPTION_CRC32_DISK_CREATE = 70;
inline constexpr std::uint32_t OPTION_CRC32_DISK_VERIFY = 71;
inline constexpr std::uint32_t OPTION_CRC32_DUMP_CREATE = 72;
inline constexpr std::uint32_t OPTION_CRC32_DUMP_VERIFY = 73;
inline constexpr std::uint32_t OPTION_CRC32_PART_CREATE = 74;
inline constexpr std::uint32_t OPTION_CRC32_PART_VERIFY = 75;

} // namespace Tovra
