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

} // namespace Tovra
