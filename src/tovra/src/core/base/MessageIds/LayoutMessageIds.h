// Ids of the program's messages (table 0x1B) of the partition tables and the
// destination layout. Their texts are registered in LayoutMessageTable.cpp.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_DEST_FAT_PARTITION_NOT_ACCESSABLE = 0x1BFA01;
inline constexpr std::uint32_t MSG_PARTITION_EXCEEDS_DISK_SIZE = 0x1BFA02;
inline constexpr std::uint32_t ERROR_MALLOC_FAILURE = 0x1BFA03;

inline constexpr std::uint32_t ERROR_INVALID_PARTITION_NB_FOR_SZE = 0x1BFA10;
inline constexpr std::uint32_t ERROR_SZE_ARG_TOO_LARGE = 0x1BFA11;
inline constexpr std::uint32_t ERROR_UNKNOWN_ARG_TYPE_FOR_SZE = 0x1BFA12;
inline constexpr std::uint32_t ERROR_PARTITION_HAS_SZE_PARAMETER = 0x1BFA13;
inline constexpr std::uint32_t ERROR_PARTITION_SET_TOO_SMALL_MIN_SIZE_MB = 0x1BFA14;
inline constexpr std::uint32_t ERROR_PARTITION_SET_TOO_SMALL_MIN_SIZE = 0x1BFA15;
inline constexpr std::uint32_t ERROR_PARTITION_SET_TOO_BIG_MAX_SIZE_MB = 0x1BFA16;
inline constexpr std::uint32_t ERROR_PARTITION_SER_TOO_BIG_MAX_SIZE = 0x1BFA17;
inline constexpr std::uint32_t ERROR_DEST_DRIVE_TOO_SMALL = 0x1BFA18;
inline constexpr std::uint32_t ERROR_DEST_DRIVE_TOO_SMALL_USE_IGNORE_SAFE_SIZE = 0x1BFA19;
inline constexpr std::uint32_t ERROR_TOVRA_BOOT_PARTITION_NOT_FIRST_ON_DISK = 0x1BFA1A;
inline constexpr std::uint32_t ERROR_TOVRA_BOOT_PARTITION_NOT_PRESENT_OR_NOT_FIRST = 0x1BFA1B;
inline constexpr std::uint32_t ERROR_VPS_OVERLAPS_WITH_DESTINATION = 0x1BFA1C;
inline constexpr std::uint32_t ERROR_NEED_TO_RELOCATE_VP = 0x1BFA1D;
inline constexpr std::uint32_t QUESTION_MANUAL_RELOCATE_VP = 0x1BFA1E;
inline constexpr std::uint32_t QUESTION_MANUAL_RELOCATE_REMOTE_VP = 0x1BFA1F;
inline constexpr std::uint32_t IO_MSG_RELOCATING_VP = 0x1BFA20;
inline constexpr std::uint32_t IO_MSG_VP_TITLE = 0x1BFA21;
inline constexpr std::uint32_t MSG_TRIM_DESTINATION_DISK = 0x1BFA22;
inline constexpr std::uint32_t MSG_CONFIGURING_DESTINATION_DISK_LAYOUT = 0x1BFA23;
inline constexpr std::uint32_t MSG_FIXING_OS2_BOOT_MANAGER_PARTITION = 0x1BFA24;
inline constexpr std::uint32_t ERROR_CANNOT_LOAD_OS2_BOOT_MGR_PASSED_1023 = 0x1BFA25;
inline constexpr std::uint32_t ERROR_WRITE_SECTOR_FAILURE = 0x1BFA26;
inline constexpr std::uint32_t QUESTION_CONVERT_FAT32_TO_FAT_PROCEED = 0x1BFA27;
inline constexpr std::uint32_t QUESTION_CONVERT_MORE_FAT32_TO_FAT_PROCEED = 0x1BFA28;
inline constexpr std::uint32_t QUESTION_CONVERT_FAT16_TO_NTFAT16 = 0x1BFA29;
inline constexpr std::uint32_t QUESTION_CONVERT_MORE_FAT16_TO_NTFAT16 = 0x1BFA2A;
inline constexpr std::uint32_t ERROR_PRIMARY_PARTITION_NOT_FOUND = 0x1BFA2B;
inline constexpr std::uint32_t QUESTION_ACCEPT_NEW_LVM_NAME = 0x1BFA2C;
inline constexpr std::uint32_t ERROR_LVM_USER_ABORT = 0x1BFA2D;
inline constexpr std::uint32_t ERROR_LVM_VOLUME_INTO_PARTITION = 0x1BFA2E;

inline constexpr std::uint32_t TXT_PARTITION_UNPARTITIONED = 0x1BFA40;
inline constexpr std::uint32_t TXT_PARTITION_RAW = 0x1BFA41;
inline constexpr std::uint32_t TXT_PARTITION_FAT12 = 0x1BFA42;
inline constexpr std::uint32_t TXT_PARTITION_SCO_XENIX = 0x1BFA43;
inline constexpr std::uint32_t TXT_PARTITION_FAT16 = 0x1BFA44;
inline constexpr std::uint32_t TXT_PARTITION_DOS_EXTENDED = 0x1BFA45;
inline constexpr std::uint32_t TXT_PARTITION_NTFSHPFS = 0x1BFA46;
inline constexpr std::uint32_t TXT_PARTITION_NTFS = 0x1BFA47;
inline constexpr std::uint32_t TXT_PARTITION_HPFS = 0x1BFA48;
inline constexpr std::uint32_t TXT_PARTITION_OS2_BOOT_MGR = 0x1BFA49;
inline constexpr std::uint32_t TXT_PARTITION_FAT32 = 0x1BFA4A;
inline constexpr std::uint32_t TXT_PARTITION_FAT12H = 0x1BFA4B;
inline constexpr std::uint32_t TXT_PARTITION_DIAGNOSTIC = 0x1BFA4C;
inline constexpr std::uint32_t TXT_PARTITION_FAT16H = 0x1BFA4D;
inline constexpr std::uint32_t TXT_PARTITION_NTFSHPFS_H = 0x1BFA4E;
inline constexpr std::uint32_t TXT_PARTITION_NTFSH = 0x1BFA4F;
inline constexpr std::uint32_t TXT_PARTITION_HPFSH = 0x1BFA50;
inline constexpr std::uint32_t TXT_PARTITION_FAT32H = 0x1BFA51;
inline constexpr std::uint32_t TXT_PARTITION_SCO_UNIX = 0x1BFA52;
inline constexpr std::uint32_t TXT_PARTITION_MSR = 0x1BFA53;
inline constexpr std::uint32_t TXT_PARTITION_LINUX_SWAP = 0x1BFA54;
inline constexpr std::uint32_t TXT_PARTITION_LINUX = 0x1BFA55;
inline constexpr std::uint32_t TXT_PARTITION_LINUX_EXTENDED = 0x1BFA56;
inline constexpr std::uint32_t TXT_PARTITION_NTFSHPFS_SET = 0x1BFA57;
inline constexpr std::uint32_t TXT_PARTITION_NTFS_SET = 0x1BFA58;
inline constexpr std::uint32_t TXT_PARTITION_LVM_STORAGE = 0x1BFA59;
inline constexpr std::uint32_t TXT_PARTITION_HFS_PLUS = 0x1BFA5A;
inline constexpr std::uint32_t TXT_PARTITION_EFI_SYSTEM = 0x1BFA5B;
inline constexpr std::uint32_t TXT_PARTITION_UNKNOWN = 0x1BFA5C;
inline constexpr std::uint32_t TXT_PARTITION_EXTD = 0x1BFA5D;

} // namespace Tovra
