// Ids of the FAT driver's messages (table 0x1B).
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_FAT12_TOO_MANY_CLUSTERS = 0x1BF981;
inline constexpr std::uint32_t MSG_BAD_TARGET_BPB = 0x1BF982;
inline constexpr std::uint32_t QUESTION_PARTITION_TYPED_AS_FAT12_ASSUME_16 = 0x1BF983;
inline constexpr std::uint32_t ERROR_FAT_GEOMETRY_OUT_OF_RANGE = 0x1BF984;
inline constexpr std::uint32_t ERROR_FAT_SECTOR_READ = 0x1BF985;
inline constexpr std::uint32_t ERROR_TARGET_FAT_PARTITION_TOO_SMALL = 0x1BF986;
inline constexpr std::uint32_t ERROR_COPY_SECTOR_FAILURE = 0x1BF987;
inline constexpr std::uint32_t ERROR_GET_NEXT_CLUSTER_32 = 0x1BF988;
inline constexpr std::uint32_t MSG_EOF_CLUSTER_MARKER_MISSING = 0x1BF989;
inline constexpr std::uint32_t ERROR_INVALID_CLUSTER = 0x1BF98A;
inline constexpr std::uint32_t ERROR_UNEXPECTED_CLUSTER_VALUE = 0x1BF98B;
inline constexpr std::uint32_t ERROR_DCFAT_WHEN_OPENING = 0x1BF98C;
inline constexpr std::uint32_t ERROR_SKIP_ARGUMENT_NO_PATH_DETAILS = 0x1BF98D;
inline constexpr std::uint32_t ERROR_FILE_SPEC_TOO_LONG = 0x1BF98E;
inline constexpr std::uint32_t ERROR_BAD_PARTITION_NUMBER_IN = 0x1BF98F;
inline constexpr std::uint32_t ERROR_BAD_PARTITION_NB = 0x1BF990;
inline constexpr std::uint32_t ERROR_BAD_EXCEPTION_FORMAT = 0x1BF991;
inline constexpr std::uint32_t ERROR_EXCLUDE_FILE_SPEC_TOO_LONG = 0x1BF992;
inline constexpr std::uint32_t MSG_BAD_LONG_FILENAME = 0x1BF993;
inline constexpr std::uint32_t MSG_SEQUENCE_ERR_LONG_FILENAME = 0x1BF994;
inline constexpr std::uint32_t MSG_NEXT_CLUSTER_NOT_EOF = 0x1BF995;
inline constexpr std::uint32_t QUESTION_ACTUAL_SIZE_LESS_IGNORE_IT = 0x1BF996;
inline constexpr std::uint32_t ERROR_ACTUAL_SIZE_LESS_RUN_NDD = 0x1BF997;
inline constexpr std::uint32_t WARNING_ACTUAL_SIZE_LESS_COPIED = 0x1BF998;
inline constexpr std::uint32_t ERROR_SET_SECTOR_FAILURE = 0x1BF999;
inline constexpr std::uint32_t ERROR_TOO_MANY_ENTRIES_IN_ROOT_DIR_USE_F32 = 0x1BF99A;
inline constexpr std::uint32_t ERROR_MAKECLONEDIR_INVALID_ENTRY = 0x1BF99B;
inline constexpr std::uint32_t ERROR_CLONELOCALDIR_INVALID_ENTRY = 0x1BF99C;
inline constexpr std::uint32_t MSG_CRC_ERROR = 0x1BF99D;
inline constexpr std::uint32_t ERROR_FAT_SECTOR_WRITE = 0x1BF99F;
inline constexpr std::uint32_t ERROR_FAT_NO_DESTINATION_GEOMETRY = 0x1BF9A0;
inline constexpr std::uint32_t ERROR_FAT_SECTOR_SIZE = 0x1BF9A1;
inline constexpr std::uint32_t ERROR_CVTAREA_ZERO = 0x1BF9A2;
inline constexpr std::uint32_t ERROR_CVTAREA_TOBIG = 0x1BF9A3;
inline constexpr std::uint32_t MSG_CREATING_CVTAREA_FILE = 0x1BF9A4;
inline constexpr std::uint32_t MSG_BAD_SECTOR = 0x1BF9A5;
inline constexpr std::uint32_t ERROR_NEW_FILE_FOUND = 0x1BF9A6;
inline constexpr std::uint32_t ERROR_FILE_MISSING = 0x1BF9A7;
inline constexpr std::uint32_t ERROR_SIZE_DIFFERENCE = 0x1BF9A8;
inline constexpr std::uint32_t ERROR_CRC_DIFFERENCE = 0x1BF9A9;
inline constexpr std::uint32_t ERROR_CRC_LIST_END = 0x1BF9AA;
inline constexpr std::uint32_t ERROR_SKIPSECTORS_OVERLAP_FATDATA = 0x1BF9AB;
inline constexpr std::uint32_t ERROR_TOO_MANY_ENTRIES_IN_ROOT_DIR_SMALL_FAT32 = 0x1BF9AC;
inline constexpr std::uint32_t ERROR_TOO_MANY_ENTRIES_IN_ROOT_DIR_NOT_FAT32 = 0x1BF9AD;
inline constexpr std::uint32_t ERROR_BAD_FILENAME = 0x1BF9AE;
inline constexpr std::uint32_t MSG_START_CLUSTER = 0x1BF9AF;
inline constexpr std::uint32_t MSG_DISPLAY_2_STRINGS = 0x1BF9B0;
inline constexpr std::uint32_t ERROR_BAD_FAT32_ROOT_DIR_CLUSTER = 0x1BF9B1;
inline constexpr std::uint32_t ERROR_BAD_ROOT_CLUSTER_RUN_SCAN = 0x1BF9B2;

} // namespace Tovra
