// Ids of the texts of the drive and partition pickers and the sizing screen.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t DLG_DRIVE_SELECT_LOCAL_DEST_TITLE = 0x1BF580;
inline constexpr std::uint32_t DLG_DRIVE_SELECT_LOCAL_SRC_TITLE = 0x1BF581;
inline constexpr std::uint32_t DLG_DRIVE_DRIVE_LIST_TITLE = 0x1BF582;
inline constexpr std::uint32_t DLG_DRIVE_TXT_DRIVE = 0x1BF583;
inline constexpr std::uint32_t DLG_DRIVE_TXT_DRIVE_LOC_TYPE = 0x1BF584;
inline constexpr std::uint32_t DLG_DRIVE_TXT_DRIVE_MAKE = 0x1BF585;
inline constexpr std::uint32_t DLG_DRIVE_TXT_SIZE = 0x1BF586;
inline constexpr std::uint32_t DLG_DRIVE_TXT_TYPE = 0x1BF587;
inline constexpr std::uint32_t DLG_DRIVE_TXT_CYLINDERS = 0x1BF588;
inline constexpr std::uint32_t DLG_DRIVE_TXT_HEADS = 0x1BF589;
inline constexpr std::uint32_t DLG_DRIVE_TXT_SECTORS = 0x1BF58A;
inline constexpr std::uint32_t DLG_DRIVE_TXT_DYNAMICTYPE = 0x1BF58B;
inline constexpr std::uint32_t DLG_DRIVE_TXT_BASICTYPE = 0x1BF58C;
inline constexpr std::uint32_t LOCAL_TXT = 0x1BF58D;
inline constexpr std::uint32_t REMOTE_TXT = 0x1BF58E;
inline constexpr std::uint32_t TXT_DESTINATION = 0x1BF58F;
inline constexpr std::uint32_t TXT_SOURCE = 0x1BF590;
inline constexpr std::uint32_t ERROR_NO_VALID_SOURCE_DRIVE = 0x1BF591;
inline constexpr std::uint32_t ERROR_ONLY_ONE_DRIVE_CANNOT_CLONE = 0x1BF592;
inline constexpr std::uint32_t ERROR_INVALID_DRIVE_CHOSEN = 0x1BF593;
inline constexpr std::uint32_t ERROR_NO_DISK_DRIVES_DETECTED = 0x1BF594;
inline constexpr std::uint32_t ERROR_PARTITION_EXCEEDS_DISK_SIZE = 0x1BF595;
inline constexpr std::uint32_t QUESTION_PROCEED = 0x1BF596;
inline constexpr std::uint32_t REQ_DISK_CONFLICT_NEED_RFS = 0x1BF597;
inline constexpr std::uint32_t REQ_PRESERVE_IMAGE_TITLE = 0x1BF598;
inline constexpr std::uint32_t BUTTONS_PRESERVE_DELETE_CANCEL = 0x1BF599;
inline constexpr std::uint32_t DLG_PARTITION_TXT_NEWLINE_PART = 0x1BF59A;
inline constexpr std::uint32_t DLG_PARTITION_TXT_NEWLINE_TYPE = 0x1BF59B;
inline constexpr std::uint32_t DLG_PARTITION_TXT_NEWLINE_LETTER = 0x1BF59C;
inline constexpr std::uint32_t DLG_PARTITION_TXT_NEWLINE_ID = 0x1BF59D;
inline constexpr std::uint32_t DLG_PARTITION_TXT_NEWLINE_DESC = 0x1BF59E;
inline constexpr std::uint32_t DLG_PARTITION_TXT_NEWLINE_VOLUME = 0x1BF59F;
inline constexpr std::uint32_t DLG_PARTITION_TXT_NEWLINE_SIZE = 0x1BF5A0;
inline constexpr std::uint32_t DLG_PARTITION_TXT_NEWLINE_DATA_SIZE = 0x1BF5A1;
inline constexpr std::uint32_t DLG_PARTITION_TXT_PART = 0x1BF5A2;
inline constexpr std::uint32_t DLG_PARTITION_TXT_TYPE = 0x1BF5A3;
inline constexpr std::uint32_t DLG_PARTITION_TXT_LETTER = 0x1BF5A4;
inline constexpr std::uint32_t DLG_PARTITION_TXT_ID = 0x1BF5A5;
inline constexpr std::uint32_t DLG_PARTITION_TXT_DESCRIPTION = 0x1BF5A6;
inline constexpr std::uint32_t DLG_PARTITION_TXT_LABEL = 0x1BF5A7;
inline constexpr std::uint32_t DLG_PARTITION_TXT_SIZE = 0x1BF5A8;
inline constexpr std::uint32_t DLG_PARTITION_TXT_DATA_SIZE = 0x1BF5A9;
inline constexpr std::uint32_t DLG_PARTITION_TXT_SIMPLE = 0x1BF5AA;
inline constexpr std::uint32_t DLG_PARTITION_TXT_MIRROR = 0x1BF5AB;
inline constexpr std::uint32_t DLG_PARTITION_TXT_LVM_MIRROR = 0x1BF5AC;
inline constexpr std::uint32_t DLG_PARTITION_TXT_LVM_SNAPSHOT = 0x1BF5AD;
inline constexpr std::uint32_t DLG_PARTITION_TXT_LVM_STRIPED = 0x1BF5AE;
inline constexpr std::uint32_t DLG_PARTITION_TXT_LVM = 0x1BF5AF;
inline constexpr std::uint32_t DLG_PARTITION_TXT_LOGICAL = 0x1BF5B0;
inline constexpr std::uint32_t DLG_PARTITION_TXT_PRIMARY = 0x1BF5B1;
inline constexpr std::uint32_t DLG_PARTITION_LIST_TITLE = 0x1BF5B2;
inline constexpr std::uint32_t FORMATED_TXT_FREE = 0x1BF5B3;
inline constexpr std::uint32_t FORMATED_TXT_TOTAL = 0x1BF5B4;
inline constexpr std::uint32_t MSG_SELECT_SOURCE_PARTITION = 0x1BF5B5;
inline constexpr std::uint32_t MSG_SELECT_PARTITION_FROM_DRIVE = 0x1BF5B6;
inline constexpr std::uint32_t MSG_SELECT_PARTITION_FROM_IMAGE = 0x1BF5B7;
inline constexpr std::uint32_t ERROR_INVALID_IMAGE_SOURCE_PARTITION = 0x1BF5B8;
inline constexpr std::uint32_t ERROR_SOURCE_PARTITION_INVALID = 0x1BF5B9;
inline constexpr std::uint32_t ERROR_TARGET_PARTITION_INVALID = 0x1BF5BA;
inline constexpr std::uint32_t ERROR_REASON_FOR_ABORT_11086 = 0x1BF5BB;
inline constexpr std::uint32_t ERROR_REASON_FOR_ABORT_11084 = 0x1BF5BC;
inline constexpr std::uint32_t MSG_NOT_ENOUGH_ROOM_ON_TARGET_PARTITION = 0x1BF5BD;
inline constexpr std::uint32_t MSG_SOURCE_AND_TARGET_PARTITION_IDENTICAL = 0x1BF5BE;
inline constexpr std::uint32_t MSG_SOURCE_IMAGE_ON_TARGET_PARTITION = 0x1BF5BF;
inline constexpr std::uint32_t MSG_DEST_PARTITION_TO_BIG_FOR_FAT = 0x1BF5C0;
inline constexpr std::uint32_t TXT_NEW_PARTITION = 0x1BF5C1;
inline constexpr std::uint32_t REQ_PART_CONFLICT_NEED_RFS = 0x1BF5C2;
inline constexpr std::uint32_t DLG_PARTITION_TITLE = 0x1BF5C3;
inline constexpr std::uint32_t DLG_PARTITION_TXT_NEW_SIZE = 0x1BF5C4;
inline constexpr std::uint32_t DLG_PARTITION_TXT_OLD_SIZE = 0x1BF5C5;
inline constexpr std::uint32_t DLG_PARTITION_PSIZER_TITLE = 0x1BF5C6;
inline constexpr std::uint32_t MSG_CANNOT_CHANGE_PARTITION_SIZE = 0x1BF5C7;
inline constexpr std::uint32_t QUESTION_OUT_OF_BIOS_RANGE = 0x1BF5C8;
inline constexpr std::uint32_t QUESTION_PARTITION_SIZES_CORRECT = 0x1BF5C9;
inline constexpr std::uint32_t ERROR_BATCH_PARTITION_DATA_FAIL = 0x1BF5CA;
inline constexpr std::uint32_t MSG_PARTITION_NOT_OFFERED = 0x1BF5CB; // "Partition %d: %s"

} // namespace Tovra
