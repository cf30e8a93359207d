// The texts of the drive and partition pickers and the sizing screen.
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

#define TOVRA_MESSAGE(id, text)                                                                                        \
    {                                                                                                                  \
#id, id, text                                                                                                  \
    }

const Utilities::StringTableEntry kPickerMessages[] = {
    TOVRA_MESSAGE(DLG_DRIVE_SELECT_LOCAL_DEST_TITLE, "Select local destination drive by clicking on the drive number"),
    TOVRA_MESSAGE(DLG_DRIVE_SELECT_LOCAL_SRC_TITLE, "Select local source drive by clicking on the drive number"),
    TOVRA_MESSAGE(DLG_DRIVE_DRIVE_LIST_TITLE, "Drives"),
    TOVRA_MESSAGE(DLG_DRIVE_TXT_DRIVE, "Drive"),
    TOVRA_MESSAGE(DLG_DRIVE_TXT_DRIVE_LOC_TYPE, "Location"),
    TOVRA_MESSAGE(DLG_DRIVE_TXT_DRIVE_MAKE, "Model"),
    TOVRA_MESSAGE(DLG_DRIVE_TXT_SIZE, "Size(MB)"),
    TOVRA_MESSAGE(DLG_DRIVE_TXT_TYPE, "Type"),
    TOVRA_MESSAGE(DLG_DRIVE_TXT_CYLINDERS, "Cylinders"),
    TOVRA_MESSAGE(DLG_DRIVE_TXT_HEADS, "Heads"),
    TOVRA_MESSAGE(DLG_DRIVE_TXT_SECTORS, "Sectors"),
    TOVRA_MESSAGE(DLG_DRIVE_TXT_DYNAMICTYPE, "Dynamic"),
    TOVRA_MESSAGE(DLG_DRIVE_TXT_BASICTYPE, "Basic"),
    TOVRA_MESSAGE(LOCAL_TXT, "Local"),
    TOVRA_MESSAGE(REMOTE_TXT, "Remote"),
    TOVRA_MESSAGE(ERROR_NO_DISK_DRIVES_DETECTED, "No disk drives were detected"),
    TOVRA_MESSAGE(ERROR_PARTITION_EXCEEDS_DISK_SIZE,
                  "Space in partitions exceeds total disk size.\nOperation aborted at user request.\n"),
    TOVRA_MESSAGE(QUESTION_PROCEED, "Do you wish to proceed ?"),
    TOVRA_MESSAGE(REQ_DISK_CONFLICT_NEED_RFS,
                  "The destination disk contains the image file. To continue you may either preserve the image file "
                  "or delete the image file at the successful completion of the clone.\nHow do you wish to proceed?"),
    TOVRA_MESSAGE(REQ_PRESERVE_IMAGE_TITLE, "Preserve Image"),
    TOVRA_MESSAGE(BUTTONS_PRESERVE_DELETE_CANCEL, "&Preserve||&Delete||&Cancel"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_NEWLINE_PART, "\nPart"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_NEWLINE_TYPE, "\nType"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_NEWLINE_LETTER, "\nLetter"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_NEWLINE_ID, "\nID"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_NEWLINE_DESC, "\nDescription"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_NEWLINE_VOLUME, "Volume\nLabel"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_NEWLINE_SIZE, "Size\nin MB"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_NEWLINE_DATA_SIZE, "Data Size\nin MB"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_PART, "Part"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_TYPE, "Type"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_LETTER, "Letter"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_ID, "ID"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_DESCRIPTION, "Description"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_LABEL, "Label"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_SIZE, "Size"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_DATA_SIZE, "Data Size"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_SIMPLE, "Simple"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_MIRROR, "Mirror"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_LVM_MIRROR, "LVM Mirr"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_LVM_SNAPSHOT, "LVM Snap"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_LVM_STRIPED, "LVM Strp"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_LVM, "LVM"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_LOGICAL, "Logical"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_PRIMARY, "Primary"),
    TOVRA_MESSAGE(DLG_PARTITION_LIST_TITLE, "Partitions"),
    TOVRA_MESSAGE(FORMATED_TXT_FREE, "|c00Free"),
    TOVRA_MESSAGE(FORMATED_TXT_TOTAL, "|c00Total"),
    TOVRA_MESSAGE(MSG_SELECT_SOURCE_PARTITION, "Select source partition(s) from %s drive: %d"),
    TOVRA_MESSAGE(MSG_SELECT_PARTITION_FROM_DRIVE, "Select %s partition from %s drive: %d"),
    TOVRA_MESSAGE(MSG_SELECT_PARTITION_FROM_IMAGE, "Select %s partition from image file"),
    TOVRA_MESSAGE(ERROR_REASON_FOR_ABORT_11084, "%s"),
    TOVRA_MESSAGE(TXT_NEW_PARTITION, "NEW"),
    TOVRA_MESSAGE(REQ_PART_CONFLICT_NEED_RFS,
                  "The destination disk contains the image file. To continue you may either preserve the image file or "
                  "delete the image file at the successful completion of the restore.\nHow do you wish to proceed?"),
    TOVRA_MESSAGE(DLG_PARTITION_TITLE, "Destination Drive Details"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_NEW_SIZE, "New Size"),
    TOVRA_MESSAGE(DLG_PARTITION_TXT_OLD_SIZE, "Old Size"),
    TOVRA_MESSAGE(DLG_PARTITION_PSIZER_TITLE, "Partition Sizer"),
    TOVRA_MESSAGE(MSG_CANNOT_CHANGE_PARTITION_SIZE, "Image All flag set, partition sizes cannot be changed"),
    TOVRA_MESSAGE(MSG_PARTITION_NOT_OFFERED, "Partition %d: %s"),
};

#undef TOVRA_MESSAGE

const Utilities::StringTable kPickerMessageTable(kPickerMessages, std::size(kPickerMessages));

} // namespace

} // namespace Tovra
