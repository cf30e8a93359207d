// Ids of the program's messages (table 0x1B) of the image object and the
// file check.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_CANNOT_OPEN_DUMP_FILE = 0x1BFB40;
inline constexpr std::uint32_t ERROR_INVALID_URL_TO_OPEN = 0x1BFB41;
inline constexpr std::uint32_t QUESTION_OVERWRITE_DUMP_FILE = 0x1BFB42;
inline constexpr std::uint32_t ERROR_DUMP_FILE_ALREADY_EXISTS = 0x1BFB43;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_ROOM_FOR_DUMP_HEADERS = 0x1BFB44;
inline constexpr std::uint32_t MSG_ESTIMATED_DUMPFILE_SIZE = 0x1BFB45;
inline constexpr std::uint32_t QUESTION_NOT_ENOUGH_SPACE_SPANNING = 0x1BFB46;
inline constexpr std::uint32_t QUESTION_NOT_ENOUGH_SPACE_SPANNING_NTFS = 0x1BFB47;
inline constexpr std::uint32_t QUESTION_NOT_ENOUGH_SPACE_PROCEED = 0x1BFB48;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_SPACE_FOR_IMAGE = 0x1BFB49;
inline constexpr std::uint32_t REQ_COMPRESS_IMAGE_TXT_COMPRESS = 0x1BFB4A;
inline constexpr std::uint32_t REQ_COMPRESS_IMAGE_TITLE = 0x1BFB4B;
inline constexpr std::uint32_t BUTTONS_NO_FAST_HIGH = 0x1BFB4C;
inline constexpr std::uint32_t QUESTION_ENABLE_SPANNING = 0x1BFB4D;
inline constexpr std::uint32_t QUESTION_ENABLE_SPANNING_NTFS = 0x1BFB4E;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_SPACE = 0x1BFB4F;
inline constexpr std::uint32_t ERROR_DUMP_FILE_ON_DRIVE_BEING_DUMPED = 0x1BFB50;
inline constexpr std::uint32_t ERROR_CANNOT_DUMP_PARTITION_TO_ITSELF = 0x1BFB51;
inline constexpr std::uint32_t ERROR_CHECKDUMPFILE_UNKNOWN_TRANSFER_OPTION = 0x1BFB52;
inline constexpr std::uint32_t MSG_DISPLAY_STRING = 0x1BFB53;
inline constexpr std::uint32_t ERROR_FAILED_TO_OPEN_TAPE = 0x1BFB54;
inline constexpr std::uint32_t ERROR_SETEXTENSION_UNKNOWN_TRANSFER_OPTION = 0x1BFB55;
inline constexpr std::uint32_t MSG_BAD_IMAGE_FILE = 0x1BFB56;
inline constexpr std::uint32_t ERROR_IMAGE_FILE_CORRUPT = 0x1BFB57;
// The integrity walk's faults of partition headers and boot tracks.
inline constexpr std::uint32_t ERROR_BAD_DUMP_HEADER = 0x1BFB58;
inline constexpr std::uint32_t MSG_UNEXPECTED_HEADER_TYPE_FOUND = 0x1BFB59;
inline constexpr std::uint32_t ERROR_NO_BOOT_TRACK_IN_IMAGE = 0x1BFB5A;
inline constexpr std::uint32_t ERROR_BAD_COMPRESSION_HEADER = 0x1BFB5B;
inline constexpr std::uint32_t ERROR_BAD_DECOPRESSED_PACKET_LENGTH = 0x1BFB5C;
inline constexpr std::uint32_t ERROR_FAILED_TO_OPEN_TOVRACAST_SESSION = 0x1BFB5D;
inline constexpr std::uint32_t QUESTION_PROCEED_DUMPFILE_INVP = 0x1BFB5E;
inline constexpr std::uint32_t ERROR_CANNOT_READ_BOOT_TRACK = 0x1BE190;
inline constexpr std::uint32_t ERROR_CANNOT_WRITE_BOOT_TRACK = 0x1BE191;

// Links the texts of these ids with their users.
void useImageFileMessages();

} // namespace Tovra
