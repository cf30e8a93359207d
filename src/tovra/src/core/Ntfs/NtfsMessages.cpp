#include "tovra/src/core/Ntfs/NtfsMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra::Ntfs {

namespace {

using Utilities::StringTableEntry;

#define TOVRA_MESSAGE(id, text) {#id, id, text}

const StringTableEntry kNtfsMessages[] = {
    TOVRA_MESSAGE(ERROR_COULD_NOT_SET_CLUSTER_FLOOR,
                  "Could not set cluster floor"),
    TOVRA_MESSAGE(ERROR_COULD_NOT_RESET_CLUSTER_FLOOR,
                  "Could not reset cluster floor"),
    TOVRA_MESSAGE(ERROR_2_CONTIGUOUS_MERGEABLE_BLOCKS_ENCOUNTERED,
                  "2 contiguous mergeable blocks encountered"),
    TOVRA_MESSAGE(ERROR_BAD_NTFS_CLUSTER_SIZE_DETECTED,
                  "Bad NTFS clustersize detected"),
    TOVRA_MESSAGE(ERROR_READING_FILE_VOLUME_MFT_RECORD,
                  "Error reading FILE_VOLUME MFT record"),
    TOVRA_MESSAGE(ERROR_FINDING_RESIDENT_VOLUME_INFO,
                  "Error finding resident Volume Info attribute in FILE_VOLUME MFT record"),
    TOVRA_MESSAGE(ERROR_CHKDISK_BIT_SET_VOLUME_UNSTABLE,
                  "Encountered an NTFS volume with a set CHKDISK bit."),
    TOVRA_MESSAGE(ERROR_READING_FILE_LOG_MFT_RECORD,
                  "Error reading FILE_LOG MFT record"),
    TOVRA_MESSAGE(ERROR_FINDING_RESIDENT_NTFS_LOGFILE,
                  "Error finding resident NTFS Logfile attribute in \nFILE_LOG MFT record"),
    TOVRA_MESSAGE(ERROR_NTFS_LOGFILE_FLUSHED_RESTART,
                  "Encountered an NTFS volume with a Logfile that has not been flushed."),
    TOVRA_MESSAGE(ERROR_CANNOT_LOCATE_NTFS_VOLUME_BITMAP,
                  "Could not locate NTFS volume bitmap data attribute"),
    TOVRA_MESSAGE(MSG_NTFS_MFT_OR_ATTRIBUTE_STRUCTURE,
                  "NTFS MFT or Attribute Structure \n"),
    TOVRA_MESSAGE(ERROR_RAN_OUT_OF_DISK_SPACE_LOADING_NTFS_PARTITION,
                  "Unable to locate enough contiguous free space to load run.\nIncrease the destination partition size or\nrun Tovra with -NTEXACT switch.\n"),
    TOVRA_MESSAGE(ERROR_READING_MFT_TABLE_ENTRY,
                  "Error reading MFT table entry %s"),
    TOVRA_MESSAGE(ERROR_CANNOT_WRITE_NTFS_WITH_FLAG_NO_WRITE,
                  "Can not write NTFS partition when Flag No Write (-FNW) is set"),
    TOVRA_MESSAGE(ERROR_UNHANDLED_NTFS_CLUSTER_SIZE,
                  "Unhandled NTFS cluster size detected: %s"),
    TOVRA_MESSAGE(ERROR_LESS_THAN_16_ENTRIES_IN_MFT,
                  "MFT Table should have at least 16 entries - found only %s"),
    TOVRA_MESSAGE(MSG_CHECKING_NTFS_VOLUME,
                  "Checking NTFS volume - please wait ...."),
    TOVRA_MESSAGE(MSG_O_PERCENT_COMPLETE,
                  "  0% complete"),
    TOVRA_MESSAGE(MSG_PERCENT_COMPLETE,
                  "%3lu%% complete %s"),
    TOVRA_MESSAGE(MSG_100_PERCENT_COMPLETE,
                  "100%% complete %s"),
    TOVRA_MESSAGE(ERROR_CANNOT_READ_USED_MFT_RECORD,
                  "Could not read used MFT Record - run CHKDSK"),
    TOVRA_MESSAGE(ERROR_BAD_SYSTEM_FILE_SEQUENCE_NB_IN_MFT,
                  "Bad System File sequence no in MFT Table Entry %s"),
    TOVRA_MESSAGE(ERROR_ATTRIBUTE_SEQUENCE_OUT_OF_ORDER,
                  "Attribute sequence out of order"),
    TOVRA_MESSAGE(ERROR_CANNOT_COMPRESS_MFT_FILE,
                  "$Mft file cannot be compressed"),
    TOVRA_MESSAGE(ERROR_CANNOT_COMPRESS_MIRROR_FILE,
                  "$Mirror file cannot be compressed"),
    TOVRA_MESSAGE(ERROR_CANNOT_COMPRESS_BITMAP_FILE,
                  "$Bitmap file cannot be compressed"),
    TOVRA_MESSAGE(ERROR_CANNOT_SET_CHKDSK_ON_COMPRESSED_VOLUME,
                  "Warning - Tovra cannot set CHKDSK bit on compressed $Volume file"),
    TOVRA_MESSAGE(ERROR_VOLUME_ADDRESSES_CLUSTERS_BEYOND_PARTITION_BOUNDARY,
                  "Filesystem references disk sectors beyond the partition boundary"),
    TOVRA_MESSAGE(ERROR_READING_ROOT_DIRECTORY,
                  "Error reading root directory"),
    TOVRA_MESSAGE(ERROR_NTFS_ATTRIBUTE_LENGTH_DAMAGED,
                  "Damaged NTFS volume: an attribute of MFT record %s does not fit the record - run CHKDSK"),
    TOVRA_MESSAGE(ERROR_NTFS_PARTITION_NOT_READABLE,
                  "Cannot read sectors %s to %s of the NTFS partition"),
    TOVRA_MESSAGE(WARNING_NTFS_DIRTY_VOLUME_COPIED,
                  "Warning: the NTFS volume is marked for CHKDSK; it is copied because -NTIC was given"),
    TOVRA_MESSAGE(WARNING_NTFS_LOG_IN_USE_COPIED,
                  "Warning: the NTFS volume's Logfile has not been flushed; it is copied because -NTIL was given"),
    TOVRA_MESSAGE(ERROR_NTFS_PARTITION_WRITE_FAILED,
                  "Writing sectors %s to %s of the NTFS partition failed"),
    TOVRA_MESSAGE(ERROR_BETA_NTFS_DUMP_FILE_INCOMPATIBLE,
                  "Beta NTFS Image File format incompatible with this version of Tovra"),
    TOVRA_MESSAGE(ERROR_CANNOT_LOAD_NTFS_INCONSISTENT,
                  "Inconsistencies detected in NTFS image\nnot able to be restored"),
    TOVRA_MESSAGE(QUESTION_CRC32_CHECK_FAILED_ABORT,
                  "CRC32 check has failed, Abort?"),
    TOVRA_MESSAGE(QUESTION_NTFS_CONTINUE_WITH_FLAWED_VOLUME,
                  "Tovra has detected problems with an NTFS volume.\nWe recommend that you quit Tovra and correct the problem by rebooting NT and running CHKDSK.\nAlternately, you may also continue normally."),
    TOVRA_MESSAGE(MSG_NTFS_UNNAMED_MFT_TABLE_ENTRY,
                  "Unnamed MFT Table entry"),
    TOVRA_MESSAGE(ERROR_BAD_NTFS_PARTITION,
                  "Attempted to access an inconsistent NTFS partition.\nOperation aborted at user request.\n"),
    TOVRA_MESSAGE(ERROR_CANNOT_INTERPRET_NTFS_INCONSISTENT,
                  "Inconsistencies detected in NTFS volume\ncannot interpret volume"),
    TOVRA_MESSAGE(ERROR_CANNOT_DUMP_NTFS_INCONSISTENT,
                  "Inconsistencies detected in NTFS volume\nnot able to create image"),
    TOVRA_MESSAGE(ERROR_CANNOT_COPY_NTFS_INCONSISTENT,
                  "Inconsistencies detected in NTFS volume\nnot able to be copied"),
    TOVRA_MESSAGE(ERROR_BAD_NTFS_VOLUME_STATUS,
                  "Detected Bad NTFS Volume status - Volume not able to be interpreted"),
    TOVRA_MESSAGE(ERROR_SOURCE_NOT_TOV,
                  "Source point was not TOV"),
    TOVRA_MESSAGE(ERROR_NTFS_CRC_NOT_FOUND,
                  "Could not locate NTFS CRC Entry In CRC File"),
    TOVRA_MESSAGE(ERROR_NTFS_VOLUME_CONTENTS_DIFFER,
                  "NTFS Volume contents differ"),
    TOVRA_MESSAGE(ERROR_NTFS_IMAGE_CONTENTS_DIFFER,
                  "NTFS Image contents differ"),
    TOVRA_MESSAGE(QUESTION_TARGET_NTFS_PARTITION_TOO_SMALL,
                  "Target NTFS partition may be too small to contain the source partition - continue?"),
    TOVRA_MESSAGE(ERROR_MARGINAL_NTFS_PARTITION_FREE_SPACE,
                  "Partition not large enough during NTFS load.\nOperation aborted at user request.\n"),
    TOVRA_MESSAGE(ERROR_NT_SECONDARY_RM,
                  "Detected TxF secondary resource manager.  Secondary resource managers cannot be renamed by tovra."),
    TOVRA_MESSAGE(ERROR_NTFS_NO_RESIDENT_VOLUME_INFORMATION,
                  "Could not find resident Volume Information attribute in MFT Volume table entry"),
    TOVRA_MESSAGE(ERROR_NT_INVALID_BOOTINI,
                  "Unable to complete update of boot.ini file - unexpected format\n"),
    TOVRA_MESSAGE(ERROR_NT_BOOTINI_MAX_PARTITIONS,
                  "Unable to complete update of boot.ini file - too many partitions"),
    TOVRA_MESSAGE(MSG_NTFS_STATUS_LOADING,
                  "Restoring..."),
    TOVRA_MESSAGE(MSG_NTFS_STATUS_CHECKING,
                  "Checking"),
    TOVRA_MESSAGE(MSG_NTFS_LOADING_MFT_TABLE,
                  "%s NTFS MFT table"),
    TOVRA_MESSAGE(MSG_NTFS_REMAINING_MFT_FILES,
                  "%s remaining NTFS MFT files"),
    TOVRA_MESSAGE(MSG_NTFS_FINISHED_VOLUME,
                  "Finished %s NTFS volume"),
    TOVRA_MESSAGE(MSG_DUMPING_MFT_REMAINING_FILES,
                  "Adding remaining MFT Files to image"),
    TOVRA_MESSAGE(MSG_CHECKING_MFT_REMAINING_FILES,
                  "Checking remaining MFT Files"),
};

#undef TOVRA_MESSAGE

} // namespace

extern const Utilities::StringTable kNtfsMessageTable;
const Utilities::StringTable kNtfsMessageTable(kNtfsMessages, std::size(kNtfsMessages));

void linkNtfsMessages() noexcept
{
    (void)&kNtfsMessageTable;
}

} // namespace Tovra::Ntfs
