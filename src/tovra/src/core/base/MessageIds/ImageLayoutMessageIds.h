// Ids of the program's messages (table 0x1B) of the image layout.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_IMAGE_UNSUPPORTED = 0x1BFB01;
inline constexpr std::uint32_t ERROR_UNKNOWN_IMAGE_FORMAT = 0x1BFB02;
inline constexpr std::uint32_t ERROR_RAW_IMAGE_INCOMPATIBLE_WITH_PARTITION_OPERATIONS = 0x1BFB03;
inline constexpr std::uint32_t ERROR_SPAN_TABLE_NOT_WRITTEN = 0x1BFB04;
inline constexpr std::uint32_t ERROR_NOT_VALID_IMAGE_FILE = 0x1BFB05;
inline constexpr std::uint32_t ERROR_DISK_FULL_CANNOT_CONTINUE = 0x1BFB10;
inline constexpr std::uint32_t QUESTION_ENABLE_SPANNING_TO_CONTINUE = 0x1BFB11;
inline constexpr std::uint32_t QUESTION_DISK_FULL_SPAN_ACROSS_VOLUMES_NTFS = 0x1BFB12;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_ROOM_ON_DRIVE = 0x1BFB13;
inline constexpr std::uint32_t ERROR_CANNOT_WRITE_TO_FILE_PROTECTED = 0x1BFB14;
inline constexpr std::uint32_t ERROR_CANNOT_CREATE_DUMP_FILE = 0x1BFB15;
inline constexpr std::uint32_t ERROR_INVALID_URL_TO_CREATE = 0x1BFB16;
inline constexpr std::uint32_t ERROR_CANNOT_READ_FROM_FILE = 0x1BFB17;
inline constexpr std::uint32_t ERROR_UNEXPECTED_END_OF_FILE = 0x1BFB18;
inline constexpr std::uint32_t ERROR_CANNOT_OPEN_SPANNED_FILE = 0x1BFB19;
inline constexpr std::uint32_t ERROR_NOT_VALID_SPAN_FILE = 0x1BFB1A;
inline constexpr std::uint32_t MSG_ORD_BOOT_ID_EXT_FIRST_NUM_LAST_ETC = 0x1BFB30;
inline constexpr std::uint32_t TXT_YES = 0x1BFB31;
inline constexpr std::uint32_t TXT_NO = 0x1BFB32;
inline constexpr std::uint32_t ERROR_FILE_NOT_IN_THIS_SPAN_SET = 0x1BFB1B;
inline constexpr std::uint32_t ERROR_INVALID_ORDER_OF_SPAN_FILE = 0x1BFB1C;
inline constexpr std::uint32_t ERROR_SPAN_FILE_TRUNCATED = 0x1BFB1D;
inline constexpr std::uint32_t ERROR_COULD_NOT_PRESERVE_IMAGE_SPAN = 0x1BFB1E;
inline constexpr std::uint32_t ERROR_IMAGE_FILE_TRUNCATED = 0x1BFB1F;

// Links the texts of these ids with their users.
void useImageLayoutMessages();

// Numbered codes of the image layout.
inline constexpr int kNoBootTrackRecord = 10011;
inline constexpr int kBadMagic = 10024;
inline constexpr int kHeaderCorrupted = 10025;
inline constexpr int kBadEndRecord = 10026;
inline constexpr int kBadRecordHead = 10027;
inline constexpr int kDriveDataCrcMismatch = 10028;
inline constexpr int kLseekFailedInSpan = 10007;
inline constexpr int kSetTovPosFailed = 10023;
inline constexpr int kLostSpanningChain = 10034;
inline constexpr int kImageNumberUnparsable = 10040;
inline constexpr int kTooManySpans = 10041;

} // namespace Tovra
