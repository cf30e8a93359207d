// Ids of the messages (table 0x1B) of the CRC-32 list point and the list
// operations of a disk, a partition and an image.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_READING_FROM_CRC32_FILE = 0x1BFE80;
inline constexpr std::uint32_t ERROR_CANNOT_FIND_PARTITION_HEADER = 0x1BFE81;
inline constexpr std::uint32_t ERROR_CRC32_VOLUME_CONTENTS_DIFFER = 0x1BFE82;
inline constexpr std::uint32_t ERROR_CANNOT_OPEN_CRC_FILE = 0x1BFE83;
inline constexpr std::uint32_t ERROR_CRC32_BAD_VLIST_OPEN = 0x1BFE84;
inline constexpr std::uint32_t ERROR_WRITING_TO_CRC32_FILE = 0x1BFE85;
inline constexpr std::uint32_t MSG_GENERATING_ASCII_CRC32_FILE = 0x1BFE86;
inline constexpr std::uint32_t MSG_VERIFYING_ASCII_CRC32_FILE = 0x1BFE87;
inline constexpr std::uint32_t MSG_VERIFYING_DUMP_FILE_WITH_CRC32_FILE = 0x1BFE88;
inline constexpr std::uint32_t MSG_CRC32_COMPLETE = 0x1BFE89;
inline constexpr std::uint32_t MSG_GENERATED_ASCII_CRC32_FILE = 0x1BFE8A;
inline constexpr std::uint32_t MSG_DISK_VERIFY_COMPLETE = 0x1BFE8B;
inline constexpr std::uint32_t MSG_PARTITION_VERIFY_COMPLETE = 0x1BFE8C;
inline constexpr std::uint32_t MSG_DUMP_VERIFY_COMPLETE = 0x1BFE8D;
inline constexpr std::uint32_t ERROR_FOUND_DIFFERENCES = 0x1BFE8E;
inline constexpr std::uint32_t ERROR_BATCH_CRC32_FAIL = 0x1BFE8F;
inline constexpr std::uint32_t ERROR_IMAGE_FILE_ERROR = 0x1BFE90;
inline constexpr std::uint32_t ERROR_DUMP_FILE_FAILED_INTEGRITY_TEST = 0x1BFE91;

// Internal codes of the list file.
inline constexpr int kCrcListBadOpen = 18030;
inline constexpr int kCrcListNoPartitionHeader = 18050;

} // namespace Tovra
