// The texts of the operations' set-ups.
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "tovra/src/core/base/MessageIds/SetupMessageIds.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

#define TOVRA_MESSAGE(id, text)                                                                                        \
    {                                                                                                                  \
#id, id, text                                                                                                  \
    }

const Utilities::StringTableEntry kSetupMessages[] = {
    TOVRA_MESSAGE(QUESTION_PROCEED_PARTITION_VERIFY, "Proceed with partition CRC32 verification?"),
    TOVRA_MESSAGE(MSG_LVM_VOLUME_NOT_DETECTED, "LVM compatibility volume not found on source drive"),
    TOVRA_MESSAGE(ERROR_LVM_NOT_VALID_SWITCH, "-LVM is not a valid switch for partition operations"),
    TOVRA_MESSAGE(ERROR_PARTITION_IB_ID_NOT_VALID_SWITCHES,
                  "-IB and -ID are not valid switches for partition operations"),
    TOVRA_MESSAGE(ERROR_INVALID_MP_USE,
                  "Multicast peer is only supported for disk restore or partition restore "
                  "operations.  The tovra image file must be on a locally accessible filesystem."),
    TOVRA_MESSAGE(ERROR_NO_MP_ON_VIRTUAL_DISK, "-MP cannot be used with a virtual disk"),
    TOVRA_MESSAGE(QUESTION_DELETE_VOLUMES_THAT_SPAN_DISKS,
                  "A volume on the destination drive also spans other drives.\nIt will be lost on those drives too."),
    TOVRA_MESSAGE(QUESTION_CREATE_ASCII_CRC32_FILE, "Proceed with ASCII CRC32 file generation from the image file?"),
    TOVRA_MESSAGE(QUESTION_PROCEED_DUMP_VERIFY, "Proceed with image file CRC32 verification?"),
    TOVRA_MESSAGE(ERROR_BATCH_IMAGE_SELECT_FAIL, "Tovra Batch mode image file selection failed."),
    TOVRA_MESSAGE(ERROR_BATCH_ASKSURE_FAIL, "Tovra Batch mode operation was not confirmed."),
    TOVRA_MESSAGE(QUESTION_CONVERT_BIOS_TO_UEFI,
                  "The destination computer starts with UEFI but the source disk is an MBR disk.\n"
                  "Convert the destination to a GPT disk that starts with UEFI?"),
    TOVRA_MESSAGE(QUESTION_CONVERT_UEFI_TO_BIOS,
                  "The destination computer starts with BIOS but the source disk is a GPT disk of a UEFI computer.\n"
                  "Convert the destination to an MBR disk that starts with BIOS?"),
    TOVRA_MESSAGE(ERROR_REMOVE_MSR_PARTITION_FOR_CONVERSION,
                  "An MBR disk holds at most four partitions: the Microsoft reserved partition must be left out.\n"
                  "Leave it out?"),
    TOVRA_MESSAGE(ERROR_MORE_THAN_FOUR_PARTITION_UEFI_IMAGE,
                  "The source disk has more than four partitions, more than an MBR disk can hold.\n"
                  "Do you want to restore as a GPT disk?"),
    TOVRA_MESSAGE(ERROR_MORE_THAN_FOUR_PARTITION_UEFI_IMAGE1, "User have cancelled the operation."),
    // The disks and sizes the switches name, checked.
    TOVRA_MESSAGE(TXT_DESTINATION, "destination"),
    TOVRA_MESSAGE(TXT_SOURCE, "source"),
    TOVRA_MESSAGE(ERROR_NO_VALID_SOURCE_DRIVE, "There is no valid Source Drive to choose"),
    TOVRA_MESSAGE(ERROR_ONLY_ONE_DRIVE_CANNOT_CLONE, "Only one drive - Cannot clone locally"),
    TOVRA_MESSAGE(ERROR_INVALID_DRIVE_CHOSEN, "Invalid %s drive"),
    TOVRA_MESSAGE(QUESTION_OUT_OF_BIOS_RANGE,
                  "This PC's BIOS may not support large disks\nSome partitions may be inaccesible - Proceed ?"),
    TOVRA_MESSAGE(QUESTION_PARTITION_SIZES_CORRECT, "Partition sizes correct?"),
    TOVRA_MESSAGE(ERROR_BATCH_PARTITION_DATA_FAIL, "Tovra Batch mode failed the Partition Display Screen."),
    // The partitions the switches name, and why a partition cannot take the source's.
    TOVRA_MESSAGE(ERROR_INVALID_IMAGE_SOURCE_PARTITION, "Invalid image source partition"),
    TOVRA_MESSAGE(ERROR_SOURCE_PARTITION_INVALID, "Source partition invalid (greater than max)."),
    TOVRA_MESSAGE(ERROR_TARGET_PARTITION_INVALID, "Target partition invalid"),
    TOVRA_MESSAGE(ERROR_REASON_FOR_ABORT_11086, "%s"),
    TOVRA_MESSAGE(MSG_NOT_ENOUGH_ROOM_ON_TARGET_PARTITION, "Not enough room on target partition"),
    TOVRA_MESSAGE(MSG_SOURCE_AND_TARGET_PARTITION_IDENTICAL, "Source and target partition identical"),
    TOVRA_MESSAGE(MSG_SOURCE_IMAGE_ON_TARGET_PARTITION, "Source image file on target partition"),
    TOVRA_MESSAGE(MSG_DEST_PARTITION_TO_BIG_FOR_FAT,
                  "Destination partition is too big to hold FAT partition,\nto convert to FAT32 use the -f32 switch"),
};

#undef TOVRA_MESSAGE

const Utilities::StringTable kSetupMessageTable(kSetupMessages, std::size(kSetupMessages));

} // namespace

} // namespace Tovra
