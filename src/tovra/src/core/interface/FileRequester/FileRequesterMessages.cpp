// The texts of the file requester.
#include "tovra/src/core/base/MessageIds/FileRequesterMessageIds.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

#define TOVRA_MESSAGE(id, text)                                                                                        \
    {                                                                                                                  \
#id, id, text                                                                                                  \
    }

const Utilities::StringTableEntry kFileRequesterMessages[] = {
    TOVRA_MESSAGE(FILEREQ_TXT_LOCAL_DRIVE, "Local drive"),
    TOVRA_MESSAGE(FILEREQ_TXT_CD_ROM_DRIVE, "CD Rom/DVD drive"),
    TOVRA_MESSAGE(FILEREQ_TXT_NETWORK_DRIVE, "Network drive"),
    TOVRA_MESSAGE(FILEREQ_TXT_TAPE_DRIVE, "Tape drive"),
    TOVRA_MESSAGE(FILEREQ_TXT_NTFS_DRIVE, "NTFS drive"),
    TOVRA_MESSAGE(FILEREQ_TXT_DVD_DRIVE, "DVD drive"),
    TOVRA_MESSAGE(FILEREQ_TXT_FAT_DRIVE, "FAT drive"),
    TOVRA_MESSAGE(FILEREQ_TXT_SCAN_FOR_IMAGES, "Scan for images"),
    TOVRA_MESSAGE(TXT_STAR_DOT_TOV, "*.TOV"),
    TOVRA_MESSAGE(TXT_STAR_DOT_TVS, "*.TVS"),
    TOVRA_MESSAGE(TXT_STAR_DOT_VMDK, "*.VMDK"),
    TOVRA_MESSAGE(TXT_STAR_DOT_VHD, "*.VHD"),
    TOVRA_MESSAGE(TXT_STAR_DOT_RVM, "*.RVM"),
    TOVRA_MESSAGE(TXT_STAR_DOT_IRVM, "*.IRVM"),
    TOVRA_MESSAGE(TXT_STAR_DOT_ZMI, "*.ZMI"),
    TOVRA_MESSAGE(TXT_STAR_DOT_STAR, "*.*"),
    TOVRA_MESSAGE(FILEREQ_TXT_LOOK_IN, "Look |Ui|un:|t050"),
    TOVRA_MESSAGE(FILEREQ_TXT_FILENAME, "File |Un|uame:"),
    TOVRA_MESSAGE(FILEREQ_TXT_FILES_OF_TYPE, "Files of |Ut|uype:"),
    TOVRA_MESSAGE(FILEREQ_TXT_IMAGE_FILE_DESC, "Image file |Ud|uescription:"),
    TOVRA_MESSAGE(FILEREQ_DIRVIEW_HKEY, "i"),
    TOVRA_MESSAGE(FILEREQ_DIRVIEW_TITLE, "Look in"),
    TOVRA_MESSAGE(FILEREQ_TXT_NAME, "Name"),
    TOVRA_MESSAGE(FILEREQ_TXT_SIZE, "Size"),
    TOVRA_MESSAGE(FILEREQ_TXT_DATE, "Date"),
    TOVRA_MESSAGE(FILEREQ_TXT_LISTVIEW, "Files"),
    TOVRA_MESSAGE(FILEREQ_FILENAME_HKEY, "n"),
    TOVRA_MESSAGE(FILEREQ_FILES_OF_TYPE_HKEY, "t"),
    TOVRA_MESSAGE(FILEREQ_IMAGE_FILE_DESC_HKEY, "d"),
    TOVRA_MESSAGE(BUTTON_SAVE, "&Save"),
    TOVRA_MESSAGE(BUTTON_SAVE_HKEY, "s"),
    TOVRA_MESSAGE(BUTTON_OPEN, "&Open"),
    TOVRA_MESSAGE(BUTTON_OPEN_HKEY, "o"),
    TOVRA_MESSAGE(FILEREQ_ONE_DIRECTORY_UP_HKEY, "p"),
    TOVRA_MESSAGE(ERROR_NO_IMAGE_LOCATIONS_AVAILABLE, "There are no locations available to hold an image file"),
    TOVRA_MESSAGE(ERROR_IMAGE_DESCRIPTION_TOO_LONG, "The image description must be shorter than %d characters"),
    TOVRA_MESSAGE(REQ_FILEREQ_ERROR_TITLE, "File Requester Error"),
    TOVRA_MESSAGE(MSG_LISTING_FILES_OF_TYPE, "Listing files of type %s"),
    TOVRA_MESSAGE(MSG_SCANNING_FOR_IMAGES, "Scanning for |c08|l|c00 images in %s"),
    TOVRA_MESSAGE(FILEREQ_TXT_TOVRA_TAPE_IMAGE, "Tovra Tape Image"),
    TOVRA_MESSAGE(FILEREQ_TXT_TOVRA_CD_IMAGE, "Tovra CD/DVD Image"),
    TOVRA_MESSAGE(MSG_CURRENT_PATH_IS, "Current path is |c08 %s"),
    TOVRA_MESSAGE(REQ_BAD_DIR_TXT_CANNOT_CREATE_DIR_ON_RDONLYMEDIA, "A folder cannot be created on read-only media"),
    TOVRA_MESSAGE(REQ_BAD_DIR_TITLE, "New Folder"),
    TOVRA_MESSAGE(REQ_BAD_DIR_TXT_BAD_CHAR,
                  "A folder name cannot contain a blank or any of the characters \\ / : * ? \" < > ||"),
    TOVRA_MESSAGE(REQ_BAD_DIR_TXT_BAD_NAME, "The folder could not be created"),
    TOVRA_MESSAGE(REQ_FILEREQ_ERROR_TXT_BAD_IMAGE, "%s is not a valid image file.\nTask can not be completed."),
    TOVRA_MESSAGE(REQ_FILEREQ_ERROR_TXT_BAD_DRIVE_OR_DIR, "Invalid drive speci"
                                                          "fication or non-existing directory!"),
    TOVRA_MESSAGE(REQ_BAD_IMAGE_TXT_NOT_TOVRA_FILE,
                  "%s is not a |l file.\nOr is not the correct span segment.\nTask can not be completed."),
    TOVRA_MESSAGE(REQ_BAD_IMAGE_TITLE, "Bad Image File"),
    TOVRA_MESSAGE(MSG_FILE_DOESNOT_EXIST_OR_NOT_DUMP_FILE, "%s does not exist or is not an image file"),
    TOVRA_MESSAGE(MSG_PATH_AND_DEVICE, ": (please specify the full path)"),
    TOVRA_MESSAGE(QUESTION_FILENAME, "File Name ?"),
    TOVRA_MESSAGE(MSG_INVALID_FILENAME_FORMATED, " \"%s\" is an |c12|Binvalid|b|c00 file name"),
    TOVRA_MESSAGE(FILEREQ_LOAD_REMOTE_FILE_TITLE, "Remote image file name to restore from"),
    TOVRA_MESSAGE(FILEREQ_LOAD_IMAGE_FROM_TITLE, "Image file name to restore from"),
    TOVRA_MESSAGE(FILEREQ_CHECK_IMAGE_NAME_TITLE, "image file name to check"),
    TOVRA_MESSAGE(FILEREQ_REMOTE_IMAGE_NAME_TITLE, "Remote file name of image"),
    TOVRA_MESSAGE(FILEREQ_COPY_IMAGE_TO_TITLE, "File name to copy image to"),
    TOVRA_MESSAGE(FILEREQ_CHECK_REMOTE_IMAGE_NAME_TITLE, "Remote image file name to check"),
    TOVRA_MESSAGE(FILEREQ_DISK_IMAGE_NAME_TITLE, "Disk image file name"),
};

#undef TOVRA_MESSAGE

const Utilities::StringTable kFileRequesterMessageTable(kFileRequesterMessages, std::size(kFileRequesterMessages));

} // namespace

} // namespace Tovra
