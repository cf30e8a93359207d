// Ids of the classic NTFS engine's messages (table 0x1B).
#pragma once

#include <cstdint>

namespace Tovra::Ntfs {

inline constexpr std::uint32_t ERROR_COULD_NOT_SET_CLUSTER_FLOOR = 0x1BF601;
inline constexpr std::uint32_t ERROR_COULD_NOT_RESET_CLUSTER_FLOOR = 0x1BF602;
inline constexpr std::uint32_t ERROR_2_CONTIGUOUS_MERGEABLE_BLOCKS_ENCOUNTERED = 0x1BF603;
inline constexpr std::uint32_t ERROR_BAD_NTFS_CLUSTER_SIZE_DETECTED = 0x1BF604;
inline constexpr std::uint32_t ERROR_READING_FILE_VOLUME_MFT_RECORD = 0x1BF605;
inline constexpr std::uint32_t ERROR_FINDING_RESIDENT_VOLUME_INFO = 0x1BF606;
inline constexpr std::uint32_t ERROR_CHKDISK_BIT_SET_VOLUME_UNSTABLE = 0x1BF607;
inline constexpr std::uint32_t ERROR_READING_FILE_LOG_MFT_RECORD = 0x1BF608;
inline constexpr std::uint32_t ERROR_FINDING_RESIDENT_NTFS_LOGFILE = 0x1BF609;
inline constexpr std::uint32_t ERROR_NTFS_LOGFILE_FLUSHED_RESTART = 0x1BF60A;
inline constexpr std::uint32_t ERROR_CANNOT_LOCATE_NTFS_VOLUME_BITMAP = 0x1BF60B;
inline constexpr std::uint32_t MSG_NTFS_MFT_OR_ATTRIBUTE_STRUCTURE = 0x1BF60C;
inline constexpr std::uint32_t ERROR_RAN_OUT_OF_DISK_SPACE_LOADING_NTFS_PARTITION = 0x1BF60D;
inline constexpr std::uint32_t ERROR_READING_MFT_TABLE_ENTRY = 0x1BF60E;
inline constexpr std::uint32_t ERROR_CANNOT_WRITE_NTFS_WITH_FLAG_NO_WRITE = 0x1BF60F;
inline constexpr std::uint32_t ERROR_UNHANDLED_NTFS_CLUSTER_SIZE = 0x1BF610;
inline constexpr std::uint32_t ERROR_LESS_THAN_16_ENTRIES_IN_MFT = 0x1BF611;
inline constexpr std::uint32_t MSG_CHECKING_NTFS_VOLUME = 0x1BF612;
inline constexpr std::uint32_t MSG_O_PERCENT_COMPLETE = 0x1BF613;
inline constexpr std::uint32_t MSG_PERCENT_COMPLETE = 0x1BF614;
inline constexpr std::uint32_t MSG_100_PERCENT_COMPLETE = 0x1BF615;
inline constexpr std::uint32_t ERROR_CANNOT_READ_USED_MFT_RECORD = 0x1BF616;
inline constexpr std::uint32_t ERROR_BAD_SYSTEM_FILE_SEQUENCE_NB_IN_MFT = 0x1BF617;
inline constexpr std::uint32_t ERROR_ATTRIBUTE_SEQUENCE_OUT_OF_ORDER = 0x1BF618;
inline constexpr std::uint32_t ERROR_CANNOT_COMPRESS_MFT_FILE = 0x1BF619;
inline constexpr std::uint32_t ERROR_CANNOT_COMPRESS_MIRROR_FILE = 0x1BF61A;
inline constexpr std::uint32_t ERROR_CANNOT_COMPRESS_BITMAP_FILE = 0x1BF61B;
inline constexpr std::uint32_t ERROR_CANNOT_SET_CHKDSK_ON_COMPRESSED_VOLUME = 0x1BF61C;
inline constexpr std::uint32_t ERROR_VOLUME_ADDRESSES_CLUSTERS_BEYOND_PARTITION_BOUNDARY = 0x1BF61D;
inline constexpr std::uint32_t ERROR_READING_ROOT_DIRECTORY = 0x1BF61E;
inline constexpr std::uint32_t ERROR_NTFS_ATTRIBUTE_LENGTH_DAMAGED = 0x1BF61F;
inline constexpr std::uint32_t ERROR_NTFS_PARTITION_NOT_READABLE = 0x1BF620;
inline constexpr std::uint32_t WARNING_NTFS_DIRTY_VOLUME_COPIED = 0x1BF621;
inline constexpr std::uint32_t WARNING_NTFS_LOG_IN_USE_COPIED = 0x1BF622;
inline constexpr std::uint32_t ERROR_NTFS_PARTITION_WRITE_FAILED = 0x1BF623;

inline constexpr std::uint32_t ERROR_BETA_NTFS_DUMP_FILE_INCOMPATIBLE = 0x1BF624;
inline constexpr std::uint32_t ERROR_CANNOT_LOAD_NTFS_INCONSISTENT = 0x1BF625;
inline constexpr std::uint32_t REQ_NTFS_PROBLEM_TITLE = 0x1BF626;
inline constexpr std::uint32_t QUESTION_CRC32_CHECK_FAILED_ABORT = 0x1BF627;
inline constexpr std::uint32_t QUESTION_NTFS_CONTINUE_WITH_FLAWED_VOLUME = 0x1BF628;
inline constexpr std::uint32_t MSG_NTFS_UNNAMED_MFT_TABLE_ENTRY = 0x1BF629;
inline constexpr std::uint32_t ERROR_BAD_NTFS_PARTITION = 0x1BF62A;
inline constexpr std::uint32_t ERROR_CANNOT_INTERPRET_NTFS_INCONSISTENT = 0x1BF62B;
inline constexpr std::uint32_t ERROR_CANNOT_DUMP_NTFS_INCONSISTENT = 0x1BF62C;
inline constexpr std::uint32_t ERROR_CANNOT_COPY_NTFS_INCONSISTENT = 0x1BF62D;
inline constexpr std::uint32_t ERROR_BAD_NTFS_VOLUME_STATUS = 0x1BF62E;
inline constexpr std::uint32_t ERROR_SOURCE_NOT_TOV = 0x1BF62F;
inline constexpr std::uint32_t ERROR_NTFS_CRC_NOT_FOUND = 0x1BF630;
inline constexpr std::uint32_t ERROR_NTFS_VOLUME_CONTENTS_DIFFER = 0x1BF631;
inline constexpr std::uint32_t ERROR_NTFS_IMAGE_CONTENTS_DIFFER = 0x1BF632;
inline constexpr std::uint32_t QUESTION_TARGET_NTFS_PARTITION_TOO_SMALL = 0x1BF633;
inline constexpr std::uint32_t ERROR_MARGINAL_NTFS_PARTITION_FREE_SPACE = 0x1BF634;
inline constexpr std::uint32_t ERROR_NT_SECONDARY_RM = 0x1BF635;
inline constexpr std::uint32_t ERROR_NTFS_NO_RESIDENT_VOLUME_INFORMATION = 0x1BF636;
inline constexpr std::uint32_t ERROR_NT_INVALID_BOOTINI = 0x1BF637;
inline constexpr std::uint32_t ERROR_NT_BOOTINI_MAX_PARTITIONS = 0x1BF638;
inline constexpr std::uint32_t MSG_NTFS_STATUS_LOADING = 0x1BF639;
inline constexpr std::uint32_t MSG_NTFS_STATUS_CHECKING = 0x1BF63A;
inline constexpr std::uint32_t MSG_NTFS_LOADING_MFT_TABLE = 0x1BF63B;
inline constexpr std::uint32_t MSG_NTFS_REMAINING_MFT_FILES = 0x1BF63C;
inline constexpr std::uint32_t MSG_NTFS_FINISHED_VOLUME = 0x1BF63D;
inline constexpr std::uint32_t MSG_DUMPING_MFT_REMAINING_FILES = 0x1BF63E;
inline constexpr std::uint32_t MSG_CHECKING_MFT_REMAINING_FILES = 0x1BF63F;
inline constexpr std::uint32_t ERROR_ERRORS_IN_VOLUME = 0x1BF640;
inline constexpr std::uint32_t TXT_NO_NAME = 0x1BF641;
inline constexpr std::uint32_t MSG_NTFS_LARGE_CLUSTER_SECTOR_COPY = 0x1BF642;
inline constexpr std::uint32_t ERROR_SKIPSECTORS_OVERLAP_NTFSDATA = 0x1BF64B;
// The steps of an NTFS load, on the status line.
inline constexpr std::uint32_t MSG_NTFS_MFT_BOOTSTRAP_FILE = 0x1BF643;
inline constexpr std::uint32_t MSG_NTFS_ALLOCATING_MFT_MIRROR_FILE = 0x1BF644;
inline constexpr std::uint32_t MSG_NTFS_LOG_FILE = 0x1BF645;
inline constexpr std::uint32_t MSG_NTFS_VOLUME_RECORD = 0x1BF646;
inline constexpr std::uint32_t MSG_NTFS_ATTRIBUTE_DEFINITION_RECORD = 0x1BF647;
inline constexpr std::uint32_t MSG_NTFS_ROOT_DIRECTORY = 0x1BF648;
inline constexpr std::uint32_t MSG_NTFS_ALLOCATING_CLUSTER_BMP_RECORD = 0x1BF649;
inline constexpr std::uint32_t MSG_NTFS_REBUILDING_BAD_CLUSTER_FILE = 0x1BF64A;
inline constexpr std::uint32_t MSG_NTFS_REBUILDING_DISKSPACE_QUOTA_FILE = 0x1BF64C;
inline constexpr std::uint32_t MSG_NTFS_UNICODE_UPPERCASE_CONVERSION = 0x1BF64D;
inline constexpr std::uint32_t MSG_NTFS_REBUILDING_MFT_BMP_FILE = 0x1BF64E;
inline constexpr std::uint32_t MSG_NTFS_REBUILDING_MFT_MIRROR_FILE = 0x1BF64F;
// The internal error of a check of the engine's diagnostic mode, raised
// with its text: the check, the source name and the line.
inline constexpr std::uint32_t ERROR_NTFS_ASSERTION_FAILED = 0x1BE1A0;
inline constexpr const char* kNtfsAssertionFailed = "Assertion failed: %s, file %s, line %d";

} // namespace Tovra::Ntfs
