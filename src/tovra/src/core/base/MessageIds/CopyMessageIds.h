// Ids of the messages (table 0x1B) of the copy operations: dispatch, the
// partition loop, the copy routines and the checks.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_NO_SINK = 0x1BFD60;
inline constexpr std::uint32_t ERROR_RAW_DISK_READ = 0x1BFD61;
inline constexpr std::uint32_t ERROR_RAW_DISK_WRITE = 0x1BFD62;
inline constexpr std::uint32_t ERROR_SOURCE_PARTITION_NOT_FOUND = 0x1BFD63;
inline constexpr std::uint32_t ERROR_NOT_A_DISK_NUMBER = 0x1BFD64;
inline constexpr std::uint32_t MSG_CHECKING_DIRECTORY_STRUCTURES = 0x1BFD65;
inline constexpr std::uint32_t MSG_DUMPING_WITH_COMPRESSION = 0x1BFD66;
inline constexpr std::uint32_t MSG_DUMPING = 0x1BFD67;
inline constexpr std::uint32_t MSG_LOADING_COMPRESED_DATA = 0x1BFD68;
inline constexpr std::uint32_t MSG_LOADING = 0x1BFD69;
inline constexpr std::uint32_t MSG_COPYING = 0x1BFD6A;
inline constexpr std::uint32_t MSG_DISPLAY_SPACE_CHAR = 0x1BFD6B;
inline constexpr std::uint32_t MSG_DATA_WILL_BE_COMPRESSED = 0x1BFD6C;
inline constexpr std::uint32_t MSG_DISK_WRITING_DISABLED = 0x1BFD6D;
inline constexpr std::uint32_t MSG_NB_OF_PARTITIONS_SELECTED = 0x1BFD6E;
inline constexpr std::uint32_t MSG_COPYING_SELECTED_PARTITIONS = 0x1BFD6F;
inline constexpr std::uint32_t MSG_COPYING_PARTITION = 0x1BFD70;
inline constexpr std::uint32_t MSG_LOADING_PARTITION = 0x1BFD71;
inline constexpr std::uint32_t MSG_POSITIONING_TO_PARTITION = 0x1BFD72;
inline constexpr std::uint32_t MSG_FINDING_PARTITION = 0x1BFD73;
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_DISK_CLONE = 0x1BFD74;
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_DISK_DUMP = 0x1BFD75;
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_BITLOCKER_DISK_DUMP = 0x1BFD76;
inline constexpr std::uint32_t QUESTION_OVERWRITE_DEST_DRIVE = 0x1BFD77;
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_PARTITION_COPY_NEW_PARTITION = 0x1BFD78;
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_PARTITION_COPY = 0x1BFD79;
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_PARTITION_DUMP = 0x1BFD7A;
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_BITLOCKER_PART_DUMP = 0x1BFD7B;
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_PARTITION_LOAD = 0x1BFD7C;
inline constexpr std::uint32_t QUESTION_OVERWRITE_DEST_PARTITION = 0x1BFD7D;
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_INTEGRITY_CHECK = 0x1BFD7E;
inline constexpr std::uint32_t REQ_COMPRESS_IMAGE_TXT_COMPRESS_IT = 0x1BFD7F;
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_DRIVE_BACKUP_TO_CD_R = 0x1BFD80;
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_PARTITION_BACKUP_TO_CD_R = 0x1BFD81;
inline constexpr std::uint32_t MSG_NOT_CONFIRMED = 0x1BFD82;
inline constexpr std::uint32_t REQ_VERIFY_COMPLETE_TXT = 0x1BFD83;
inline constexpr std::uint32_t REQ_VERIFY_COMPLETE_TITLE = 0x1BFD84;
inline constexpr std::uint32_t MSG_IMAGE_FILE_INTEGRITY_CHECK = 0x1BFD85;
inline constexpr std::uint32_t TXT_PASSED = 0x1BFD86;
inline constexpr std::uint32_t TXT_FAILED = 0x1BFD87;
inline constexpr std::uint32_t ERROR_IMAGE_INTEGRITY_CHECK_FAILED = 0x1BFD88;
inline constexpr std::uint32_t MSG_VERIFY_COMPLETE = 0x1BFD89;
inline constexpr std::uint32_t ERROR_DRIVE_HAS_NO_PARTITIONS = 0x1BFD8A;
inline constexpr std::uint32_t ERROR_NO_SUCH_DISK = 0x1BFD8B;
inline constexpr std::uint32_t ERROR_DISK_CANNOT_BE_OPENED = 0x1BFD8C;
inline constexpr std::uint32_t ERROR_DISK_CANNOT_BE_READ = 0x1BFD8D;
inline constexpr std::uint32_t ERROR_DISK_SHORTER_THAN_A_SECTOR = 0x1BFD8E;
inline constexpr std::uint32_t ERROR_NO_FORMATTED_SOURCE_PARTITIONS = 0x1BFDC0;
inline constexpr std::uint32_t QUESTION_HAVREL_TREAT_AS_RAW_PARTITION = 0x1BFDC1;
inline constexpr std::uint32_t REQ_HAVREL_PROBLEM_TITLE = 0x1BFDC2;
inline constexpr std::uint32_t ERROR_HAVREL_PARTITION = 0x1BFDC3;
inline constexpr std::uint32_t QUESTION_FAT_TREAT_AS_RAW_PARTITION_1 = 0x1BFDC4;
inline constexpr std::uint32_t QUESTION_FAT_TREAT_AS_RAW_PARTITION_2 = 0x1BFDC5;
inline constexpr std::uint32_t REQ_FAT_PROBLEM_TITLE = 0x1BFDC6;
inline constexpr std::uint32_t ERROR_BAD_FAT_PARTITION = 0x1BFDC7;
inline constexpr std::uint32_t ERROR_CANNOT_SAVE_VIRIRIZUZ_PARTITION_4_IN = 0x1BFDC8;
inline constexpr std::uint32_t BUTTONS_SECTOR_COPY_ABORT = 0x1BFDC9;
inline constexpr std::uint32_t BUTTONS_SECTOR_COPY_IGNORE_ABORT = 0x1BFDCA;
inline constexpr std::uint32_t ERROR_TOO_MANY_PARTITIONS_TO_NUMBER = 0x1BFDCB;
inline constexpr std::uint32_t ERROR_SECTOR_SIZE_PARTITION = 0x1BFDCC;
inline constexpr std::uint32_t ERROR_SECTOR_SIZE_RAW_DISK = 0x1BFDCD;
inline constexpr std::uint32_t WARNING_BOOT_TRACK_SECTOR_SIZE = 0x1BFDCE;
inline constexpr std::uint32_t ERROR_CONVERSION_NEEDS_ROOM = 0x1BFDCF;
inline constexpr std::uint32_t ERROR_WINDOWS_BOOT_CONFIG_NOT_UPDATED = 0x1BE198;
inline constexpr std::uint32_t MSG_CREATING_VIRTUAL_DISK = 0x1BFDD0;
inline constexpr std::uint32_t ERROR_DEST_CANT_SEEK = 0x1BFDD1;
inline constexpr std::uint32_t TXT_NUMBER_CDS_REQUIRED = 0x1BFDD2;
inline constexpr std::uint32_t QUESTION_SPANNED_REMOVEABLE_NTFS_IMAGE = 0x1BFDD3;
inline constexpr std::uint32_t MSG_CONFIGURING_BOOT_CONFIG = 0x1BFDD4;

} // namespace Tovra
