// Ids of the program's messages (table 0x1B) of the image layout.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_IMAGE_UNSUPPORTED = 0x1BFB01;
inline constexpr std::uint32_t ERROR_UNKNOWN_IMAGE_FORMAT = 0x1BFB02;
inline constexpr std::uint32_t ERROR_RAW_IMAGE_INCOMPATIBLE_WITH_PARTITION_OPERATIONS = 0x1BFB03;
inline constexpr std::uint32_t ERROR_SPAN_TABLE_NOT_WRITTEN = 0x1BFB04;
inline constexpr std::uint32_t ERROR_NOT_VALID_IMAGE_FILE = 0x1BFB05;

// Links the texts of these ids with their users.
void useImageLayoutMessages();

// Numbered codes of the image layout.
inline constexpr int kNoBootTrackRecord = 10011;
inline constexpr int kBadMagic = 10024;
inline constexpr int kHeaderCorrupted = 10025;
inline constexpr int kBadEndRecord = 10026;
inline constexpr int kBadRecordHead = 10027;

} // namespace Tovra
