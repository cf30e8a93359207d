// Ids of the sector copy's messages (table 0x1B).
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t MSG_DESTINATION_PARTITION_TOO_SMALL = 0x1BF901;
inline constexpr std::uint32_t ERROR_CRC_IMAGE_ALL = 0x1BF902;
inline constexpr std::uint32_t ERROR_CRC32_ERROR = 0x1BF903;
inline constexpr std::uint32_t ERROR_SMART_BLOCK_SIZE = 0x1BF904;
inline constexpr std::uint32_t ERROR_RAW_SECTOR_READ = 0x1BF905;
inline constexpr std::uint32_t ERROR_RAW_SECTOR_WRITE = 0x1BF906;
inline constexpr std::uint32_t ERROR_RAW_NO_VOLUME = 0x1BF907;
inline constexpr std::uint32_t ERROR_RAW_SECTOR_SIZE = 0x1BF908;

// Numbered image-corruption codes of the sector copy.
inline constexpr int kRawCompressionBufferTooSmall = 8026;
inline constexpr int kRawBlockLength = 363;
inline constexpr int kRawCrcMismatch = 1784552;
inline constexpr int kRawSmartBlockSize = 8027;
inline constexpr int kRawCrcRecordMissing = 8028;
inline constexpr int kRawNoPartition = 8029;

} // namespace Tovra
