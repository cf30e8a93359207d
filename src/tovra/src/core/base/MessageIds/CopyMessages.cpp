#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"

#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

#define TOVRA_MESSAGE(id, text) {#id, id, text}

const StringTableEntry kCopyMessages[] = {
    TOVRA_MESSAGE(ERROR_NO_SINK, "No sink found"),
    TOVRA_MESSAGE(ERROR_RAW_DISK_READ, "Unable to read sector %llu of disk %d"),
    TOVRA_MESSAGE(ERROR_RAW_DISK_WRITE, "Unable to write sector %llu of disk %d"),
    TOVRA_MESSAGE(ERROR_ASYNC_WRITE_FAILED, "Writing to disk %d did not complete: %s"),
    TOVRA_MESSAGE(ERROR_SOURCE_PARTITION_NOT_FOUND, "Partition %d does not exist on %s"),
    TOVRA_MESSAGE(ERROR_NOT_A_DISK_NUMBER, "%s is not a disk number"),
    TOVRA_MESSAGE(MSG_CHECKING_DIRECTORY_STRUCTURES, "Checking directory structures..."),
    TOVRA_MESSAGE(MSG_DUMPING_WITH_COMPRESSION, "Creating image with compression..."),
    TOVRA_MESSAGE(MSG_DUMPING, "Creating image..."),
    TOVRA_MESSAGE(MSG_LOADING_COMPRESED_DATA, "Restoring compressed data..."),
    TOVRA_MESSAGE(MSG_LOADING, "Restoring..."),
    TOVRA_MESSAGE(MSG_COPYING, "Copying..."),
    TOVRA_MESSAGE(MSG_CREATING_VIRTUAL_DISK, "Creating virtual disk... Please wait"),
    TOVRA_MESSAGE(ERROR_DEST_CANT_SEEK, "Virtual disk cannot be created on destination filesystem as it cannot seek "
                                        "during write, e.g. http."),
    TOVRA_MESSAGE(MSG_DISPLAY_SPACE_CHAR, " "),
    TOVRA_MESSAGE(MSG_DATA_WILL_BE_COMPRESSED, "Data will be compressed - this will take longer"),
    TOVRA_MESSAGE(MSG_DISK_WRITING_DISABLED, "Disk writing disabled"),
    TOVRA_MESSAGE(MSG_NB_OF_PARTITIONS_SELECTED, "%d partitions selected"),
    TOVRA_MESSAGE(MSG_COPYING_SELECTED_PARTITIONS, "Copying selected partitions..."),
    TOVRA_MESSAGE(MSG_COPYING_PARTITION, "Copying partition..."),
    TOVRA_MESSAGE(MSG_LOADING_PARTITION, "Restoring partition..."),
    TOVRA_MESSAGE(MSG_POSITIONING_TO_PARTITION, "Positioning to partition %d"),
    TOVRA_MESSAGE(MSG_FINDING_PARTITION, "Finding partition %d..."),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_DISK_CLONE, "Proceed with disk clone?\nDestination drive will be overwritten."),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_DISK_DUMP, "Proceed with Image File Creation?"),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_BITLOCKER_DISK_DUMP, "The selected disk contains an encrypted BitLocker partition.\nThe BitLocker partition cannot be compressed.\nProceed with Image File Creation?"),
    TOVRA_MESSAGE(QUESTION_OVERWRITE_DEST_DRIVE, "Proceed with disk restore?\nDestination drive will be permanently overwritten."),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_PARTITION_COPY_NEW_PARTITION, "Proceed with partition copy?"),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_PARTITION_COPY, "Proceed with partition copy?\nDestination partition will be permanently overwritten."),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_PARTITION_DUMP, "Proceed with partition image creation?"),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_BITLOCKER_PART_DUMP, "The selected partition is encrypted with BitLocker, and cannot be compressed.\nProceed with partition image creation?"),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_PARTITION_LOAD, "Proceed with partition restore?"),
    TOVRA_MESSAGE(QUESTION_OVERWRITE_DEST_PARTITION, "Proceed with partition restore?\nDestination partition will be permanently overwritten."),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_INTEGRITY_CHECK, "Proceed with integrity check?"),
    TOVRA_MESSAGE(REQ_COMPRESS_IMAGE_TXT_COMPRESS_IT, "Compress image file?"),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_DRIVE_BACKUP_TO_CD_R, "Proceed with Drive Backup to CD/DVD?"),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_PARTITION_BACKUP_TO_CD_R, "Proceed with Partition Backup to CD/DVD?"),
    TOVRA_MESSAGE(TXT_NUMBER_CDS_REQUIRED, "About %d CDs or %d DVDs will be needed"),
    TOVRA_MESSAGE(MSG_CONFIGURING_BOOT_CONFIG, "Configuring operating systems to boot on destination..."),
    TOVRA_MESSAGE(QUESTION_SPANNED_REMOVEABLE_NTFS_IMAGE,
                  "WARNING - Spanned NTFS images on removeable media may result\nin excessive media swaps if used with "
                  "Tovra Explorer - continue?"),
    TOVRA_MESSAGE(MSG_NOT_CONFIRMED, "%s\nNot confirmed: nothing was written. Nobody can answer here: -batch answers the questions yes."),
    TOVRA_MESSAGE(REQ_VERIFY_COMPLETE_TXT, "Integrity Check Completed Successfully"),
    TOVRA_MESSAGE(REQ_VERIFY_COMPLETE_TITLE, "Verify Complete"),
    TOVRA_MESSAGE(MSG_IMAGE_FILE_INTEGRITY_CHECK, "Image file %s integrity check"),
    TOVRA_MESSAGE(MSG_VERIFY_COMPLETE, "Verify complete"),
    TOVRA_MESSAGE(TXT_PASSED, "passed"),
    TOVRA_MESSAGE(TXT_FAILED, "FAILED"),
    TOVRA_MESSAGE(ERROR_IMAGE_INTEGRITY_CHECK_FAILED, "Image file %s failed its integrity check: %s"),
    TOVRA_MESSAGE(ERROR_DRIVE_HAS_NO_PARTITIONS, "Selected drive has no partitions to clone"),
    TOVRA_MESSAGE(ERROR_NO_SUCH_DISK, "Disk %d does not exist"),
    TOVRA_MESSAGE(ERROR_DISK_CANNOT_BE_OPENED, "Disk %d cannot be opened: %s"),
    TOVRA_MESSAGE(ERROR_DISK_CANNOT_BE_READ, "Disk %d cannot be read: its first sector gives %s"),
    TOVRA_MESSAGE(ERROR_DISK_SHORTER_THAN_A_SECTOR, "Disk %d (%s) holds %d bytes, less than one sector"),
    TOVRA_MESSAGE(ERROR_NO_FORMATTED_SOURCE_PARTITIONS, "No formatted partitions were found on the source drive"),
    TOVRA_MESSAGE(QUESTION_HAVREL_TREAT_AS_RAW_PARTITION,
                  "You are attempting to clone a Havrel partition without the Havrel drivers loaded.\n"
                  "It can be copied on a sector basis or the operation can be aborted.\n"
                  "We suggest you abort, and reboot loading the Havrel drivers."),
    TOVRA_MESSAGE(REQ_HAVREL_PROBLEM_TITLE, "Havrel Partition Detected"),
    TOVRA_MESSAGE(ERROR_HAVREL_PARTITION, "Attempted to clone a Havrel partition without the Havrel drivers loaded.\n"
                                          "Operation aborted at user request.\n"),
    TOVRA_MESSAGE(QUESTION_FAT_TREAT_AS_RAW_PARTITION_1,
                  "Partition %d type %x has an invalid boot record.\n"
                  "It can be copied on a sector basis or the operation can be aborted."),
    TOVRA_MESSAGE(QUESTION_FAT_TREAT_AS_RAW_PARTITION_2,
                  "Partition %d type %x has an invalid boot record.\n"
                  "It can be copied on a sector basis, ignored, or the operation can be aborted."),
    TOVRA_MESSAGE(REQ_FAT_PROBLEM_TITLE, "FAT Problem Detected"),
    TOVRA_MESSAGE(ERROR_BAD_FAT_PARTITION, "Attempted to access an inconsistent FAT partition.\n"
                                           "Operation aborted at user request.\n"),
    TOVRA_MESSAGE(ERROR_CANNOT_SAVE_VIRIRIZUZ_PARTITION_4_IN,
                  "Can not save the VIRIRIZUZ partition as there are 4 primary partitions in the image file"),
    TOVRA_MESSAGE(BUTTONS_SECTOR_COPY_ABORT, "&Sector copy||&Abort"),
    TOVRA_MESSAGE(BUTTONS_SECTOR_COPY_IGNORE_ABORT, "&Sector copy||&Ignore||&Abort"),
    TOVRA_MESSAGE(ERROR_TOO_MANY_PARTITIONS_TO_NUMBER,
                  "The source disk holds %d partitions; a disk copy, image or restore numbers at most %d"),
    TOVRA_MESSAGE(ERROR_SECTOR_SIZE_PARTITION,
                  "Partition %d cannot be copied from %d-byte to %d-byte sectors: its file system names its "
                  "sector size and is not rebuilt for the destination's"),
    TOVRA_MESSAGE(ERROR_SECTOR_SIZE_RAW_DISK,
                  "A raw disk copy or a boot track (-IR, -IB) cannot go from %d-byte to %d-byte sectors"),
    TOVRA_MESSAGE(WARNING_BOOT_TRACK_SECTOR_SIZE,
                  "The boot track (the sectors before the first partition) cannot go from %d-byte to %d-byte "
                  "sectors: it is left out, and a boot loader kept there does not start the destination disk"),
    TOVRA_MESSAGE(ERROR_CONVERSION_NEEDS_ROOM,
                  "The destination drive has no room for the EFI system and Microsoft reserved partitions "
                  "(228 MB) that the conversion to GPT for this UEFI computer adds; -NOCONVERT keeps the MBR "
                  "partition table, with which the source fits"),
};

#undef TOVRA_MESSAGE

} // namespace

const Utilities::StringTable kCopyMessageTable(kCopyMessages, std::size(kCopyMessages));

} // namespace Tovra
