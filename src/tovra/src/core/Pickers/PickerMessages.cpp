// The texts of the drive and partition pickers and the sizing screen.
#include "tovra/src/core/MessageIds/PickerMessageIds.h"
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
    TOVRA_MESSAGE(TXT_DESTINATION, "destination"),
    TOVRA_MESSAGE(TXT_SOURCE, "source"),
    TOVRA_MESSAGE(ERROR_NO_VALID_SOURCE_DRIVE, "There is no valid Source Drive to choose"),
    TOVRA_MESSAGE(ERROR_ONLY_ONE_DRIVE_CANNOT_CLONE, "Only one drive - Cannot clone locally"),
    TOVRA_MESSAGE(ERROR_INVALID_DRIVE_CHOSEN, "Invalid %s drive"),
    TOVRA_MESSAGE(ERROR_NO_DISK_DRIVES_DETECTED, "No disk drives were detected"),
    TOVRA_MESSAGE(ERROR_PARTITION_EXCEEDS_DISK_SIZE,
                  "Space in partitions exceeds total disk size.\nOperation aborted at user request.\n"),
    TOVRA_MESSAGE(QUESTION_PROCEED, "Do you wish to proceed ?"),
    TOVRA_MESSAGE(REQ_DISK_CONFLICT_NEED_RFS,
                  "The destination disk contains the image file. To continue you may either preserve the image file "
                  "or delete the image file at the successful completion of the clone.\nHow do you wish to proceed?"),
    TOVRA_MESSAGE(REQ_PRESERVE_IMAGE_TITLE, "Preserve Image"),
    TOVRA_MESSAGE(BUTTONS_PRESERVE_DELETE_CANCEL, "&Preserve||&Delete||&Cancel"),
};

#undef TOVRA_MESSAGE

const Utilities::StringTable kPickerMessageTable(kPickerMessages, std::size(kPickerMessages));

} // namespace

// Referenced by the pickers so that the table is linked with them.
bool pickerMessagesLinked()
{
    return std::size(kPickerMessages) != 0;
}

} // namespace Tovra
