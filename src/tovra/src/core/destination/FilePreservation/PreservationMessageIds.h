// Ids of the file preservation's messages.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_UNABLE_TO_GET_FILESYSTEM_FOR_RECOVER_FILE = 0x1BFE60;
inline constexpr std::uint32_t ERROR_RECOVER_FILE_DOES_NOT_EXIST = 0x1BFE61;
inline constexpr std::uint32_t ERROR_BAD_RECOVER_PATH = 0x1BFE62;
inline constexpr std::uint32_t ERROR_UNABLE_TO_LOCATE_FILESYSTEM_FOR_RECOVER_FILE = 0x1BFE63;
inline constexpr std::uint32_t ERROR_NO_CONTAINING_PARTITION_SPECIFIED = 0x1BFE64;
inline constexpr std::uint32_t ERROR_INVALID_CONTAINING_PARTITION = 0x1BFE65;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_SIZE_TO_PRESERVE = 0x1BFE66;
inline constexpr std::uint32_t ERROR_CONTAINING_PARTITION_NOT_UNDERSTOOD = 0x1BFE67;
inline constexpr std::uint32_t ERROR_PRESERVE_FILE_UNSUITABLE = 0x1BFE68;
inline constexpr std::uint32_t ERROR_FILE_TOO_LARGE_FOR_FAT = 0x1BFE69;
inline constexpr std::uint32_t ERROR_NON_BASIC_VOLUME_TYPES_UNSUPPORTED = 0x1BFE6A;
inline constexpr std::uint32_t ERROR_UNSUPPORTED_PRESERVE_FS_TYPE = 0x1BFE6B;
inline constexpr std::uint32_t ERROR_RECOVERY_FILESYSTEM_CLONE_CONFLICT = 0x1BFE6C;
inline constexpr std::uint32_t ERROR_CANNOT_PRESERVE_FILES_IN_RECOVERY_FILESYSTEM = 0x1BFE6D;
inline constexpr std::uint32_t ERROR_RECOVER_FILE_INVALID_PARTITION = 0x1BFE6E;
inline constexpr std::uint32_t ERROR_RECOVER_FILE_INVALID_DISK = 0x1BFE6F;
inline constexpr std::uint32_t MSG_MOVING_PRESERVED_FILES_TO_SAFE_LOCATION = 0x1BFE70;
inline constexpr std::uint32_t MSG_MOVING_PRESERVED_FILES_INTO_DEST_PARTITION = 0x1BFE71;
inline constexpr std::uint32_t MSG_REDISTRIBUTING_PRESERVED_FILES = 0x1BFE72;
inline constexpr std::uint32_t MSG_RECOVERING_FILES_INTO_DEST_FILESYSTEM = 0x1BFE73;
inline constexpr std::uint32_t MSG_DISCOVERING_PRESERVED_FILES = 0x1BFE74;
inline constexpr std::uint32_t ERROR_AGENT_FILE_NOT_COPIED = 0x1BFE75;

} // namespace Tovra
