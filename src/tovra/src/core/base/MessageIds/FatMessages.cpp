#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

#define TOVRA_MESSAGE(id, text) {#id, id, text}

const StringTableEntry kFatMessages[] = {
    TOVRA_MESSAGE(ERROR_FAT12_TOO_MANY_CLUSTERS, "FAT 12 partition has too many clusters"),
    TOVRA_MESSAGE(MSG_BAD_TARGET_BPB, "Warning: Bad target BPB - probably unformatted partition"),
    TOVRA_MESSAGE(QUESTION_PARTITION_TYPED_AS_FAT12_ASSUME_16,
                  "Partition typed as FAT12 has too many clusters, assume it's FAT16?"),
    TOVRA_MESSAGE(ERROR_FAT_GEOMETRY_OUT_OF_RANGE, "A FAT file system cannot describe a partition of %llu sectors"),
    TOVRA_MESSAGE(ERROR_FAT_SECTOR_READ, "Cannot read sector %llu of the FAT partition"),
    TOVRA_MESSAGE(ERROR_TARGET_FAT_PARTITION_TOO_SMALL, "Target partition is too small to contain the source partition"),
    TOVRA_MESSAGE(ERROR_COPY_SECTOR_FAILURE,
                  "Copy sector failure, result = %d, drive = %d, sectors from %s to %s amount %s"),
    TOVRA_MESSAGE(ERROR_GET_NEXT_CLUSTER_32, "GetNextCluster32: ilvl = %d - run scandisk"),
    TOVRA_MESSAGE(MSG_EOF_CLUSTER_MARKER_MISSING, "A file was missing EOF cluster marker..."),
    TOVRA_MESSAGE(ERROR_INVALID_CLUSTER,
                  "Invalid cluster\nRunning Scandisk should correct this problem\ncluster = %s"),
    TOVRA_MESSAGE(ERROR_UNEXPECTED_CLUSTER_VALUE, "Unexpected cluster value - run scandisk"),
    TOVRA_MESSAGE(ERROR_DCFAT_WHEN_OPENING, "Error when opening %s"),
    TOVRA_MESSAGE(ERROR_SKIP_ARGUMENT_NO_PATH_DETAILS,
                  "Skip argument (%s) does not contain path details or wildcard directory. You may mean \\%s or "
                  "*\\%s (skip format has changed since Tovra 5.1b)."),
    TOVRA_MESSAGE(ERROR_FILE_SPEC_TOO_LONG, "File spec too long: %s"),
    TOVRA_MESSAGE(ERROR_BAD_PARTITION_NUMBER_IN, "Bad Partition number in %s"),
    TOVRA_MESSAGE(ERROR_BAD_PARTITION_NB, "No Partition number found in exclude file on line %d"),
    TOVRA_MESSAGE(ERROR_BAD_EXCEPTION_FORMAT, "Bad exception format in exclude file on line %d: %s"),
    TOVRA_MESSAGE(ERROR_EXCLUDE_FILE_SPEC_TOO_LONG, "File spec too long in exclude file on line %d"),
    TOVRA_MESSAGE(MSG_BAD_LONG_FILENAME, "Bad long filename"),
    TOVRA_MESSAGE(MSG_SEQUENCE_ERR_LONG_FILENAME, "Sequence error in long filename"),
    TOVRA_MESSAGE(MSG_NEXT_CLUSTER_NOT_EOF, "WARNING:next cluster not eof"),
    TOVRA_MESSAGE(QUESTION_ACTUAL_SIZE_LESS_IGNORE_IT, "Actual file size is less than reported size, ignore ?"),
    TOVRA_MESSAGE(ERROR_ACTUAL_SIZE_LESS_RUN_NDD, "%s%s size is less than reported size, run Dravnik"),
    TOVRA_MESSAGE(WARNING_ACTUAL_SIZE_LESS_COPIED,
                  "Warning: %s%s is shorter than its reported size; copied as far as its clusters go"),
    TOVRA_MESSAGE(ERROR_SET_SECTOR_FAILURE, "Set sector failure, result = %d, drive = %d, sectors from %s to %s"),
    TOVRA_MESSAGE(ERROR_TOO_MANY_ENTRIES_IN_ROOT_DIR_USE_F32,
                  "There are to many entries in the root directory.\nUse the -f32 switch to convert to FAT32."),
    TOVRA_MESSAGE(ERROR_TOO_MANY_ENTRIES_IN_ROOT_DIR_SMALL_FAT32,
                  "There are too many entries in the root directory for a FAT12/16 destination, whose root holds "
                  "%u.\nThe destination partition is too small to stay FAT32: it cannot hold 65525 clusters."),
    TOVRA_MESSAGE(ERROR_TOO_MANY_ENTRIES_IN_ROOT_DIR_NOT_FAT32,
                  "There are too many entries in the root directory for a FAT12/16 destination, whose root holds "
                  "%u.\nOnly a destination partition of at least 256.47 MiB (525256 sectors of 512 bytes) can "
                  "be converted to FAT32 (-f32)."),
    TOVRA_MESSAGE(ERROR_MAKECLONEDIR_INVALID_ENTRY, "QrMakeCloneDir: Invalid entry - run scandisk"),
    TOVRA_MESSAGE(ERROR_CLONELOCALDIR_INVALID_ENTRY, "QrCloneLocalDir: Invalid entry"),
    TOVRA_MESSAGE(MSG_CRC_ERROR, "CRC Error in %s%s"),
    TOVRA_MESSAGE(ERROR_FAT_SECTOR_WRITE, "Cannot write sector %llu of the FAT partition"),
    TOVRA_MESSAGE(ERROR_FAT_NO_DESTINATION_GEOMETRY,
                  "The destination partition (system id %02X) cannot take a FAT file system"),
    TOVRA_MESSAGE(ERROR_FAT_SECTOR_SIZE, "FAT volumes of %u-byte sectors are copied sector by sector only"),
    TOVRA_MESSAGE(ERROR_CVTAREA_ZERO, "cvtarea size / start offset can't be zero"),
    TOVRA_MESSAGE(ERROR_CVTAREA_TOBIG, "cvtarea file too big to fit in the partition at the cluster specified"),
    TOVRA_MESSAGE(MSG_CREATING_CVTAREA_FILE, "Creating CVTAREA file, please wait..."),
    TOVRA_MESSAGE(MSG_BAD_SECTOR, "Bad sector found, marking clusters %lu to %lu as bad"),
    TOVRA_MESSAGE(ERROR_SKIPSECTORS_OVERLAP_FATDATA, "Skip sectors overlap with critical fat data areas"),
    TOVRA_MESSAGE(ERROR_NEW_FILE_FOUND, "New file found"),
    TOVRA_MESSAGE(ERROR_FILE_MISSING, "File Missing:"),
    TOVRA_MESSAGE(ERROR_SIZE_DIFFERENCE, "Size difference: Old: %lu, New: %lu"),
    TOVRA_MESSAGE(ERROR_CRC_DIFFERENCE, "Crc difference: Old: %lu, New: %lu"),
    TOVRA_MESSAGE(ERROR_CRC_LIST_END, "Unexpected end of file"),
    TOVRA_MESSAGE(ERROR_BAD_FILENAME, "Bad file name"),
    TOVRA_MESSAGE(MSG_START_CLUSTER, "Warning: start cluster = %u"),
    TOVRA_MESSAGE(MSG_DISPLAY_2_STRINGS, "%s%s"),
    TOVRA_MESSAGE(ERROR_BAD_FAT32_ROOT_DIR_CLUSTER,
                  "QrAllocateStartCluster: Bad FAT32 root dir cluster - run scandisk"),
    TOVRA_MESSAGE(ERROR_BAD_ROOT_CLUSTER_RUN_SCAN, "QrAllocateStartCluster: Bad root cluster - run scandisk"),
};

#undef TOVRA_MESSAGE

} // namespace

const Utilities::StringTable kFatMessageTable(kFatMessages, std::size(kFatMessages));

} // namespace Tovra
