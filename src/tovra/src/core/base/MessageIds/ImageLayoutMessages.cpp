#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kImageLayoutMessages[] = {
    {"ERROR_IMAGE_UNSUPPORTED", ERROR_IMAGE_UNSUPPORTED,
     "This image file is in a format no longer supported by |l.\nUse an earlier version of |l to restore this "
     "image."},
    {"ERROR_UNKNOWN_IMAGE_FORMAT", ERROR_UNKNOWN_IMAGE_FORMAT,
     "Unknown image format: code %d: later Tovra version required"},
    {"ERROR_RAW_IMAGE_INCOMPATIBLE_WITH_PARTITION_OPERATIONS", ERROR_RAW_IMAGE_INCOMPATIBLE_WITH_PARTITION_OPERATIONS,
     "Image file was created with -IR and cannot be used for partition operations"},
    {"ERROR_SPAN_TABLE_NOT_WRITTEN", ERROR_SPAN_TABLE_NOT_WRITTEN,
     "The span table was too large to be written to the image and has been discarded."},
    {"ERROR_NOT_VALID_IMAGE_FILE", ERROR_NOT_VALID_IMAGE_FILE, "Not a valid image file"},
    {"ERROR_DISK_FULL_CANNOT_CONTINUE", ERROR_DISK_FULL_CANNOT_CONTINUE, "Disk is full, cannot continue..."},
    {"QUESTION_ENABLE_SPANNING_TO_CONTINUE", QUESTION_ENABLE_SPANNING_TO_CONTINUE,
     "The image file is too large and must be spanned. Enable Spanning?"},
    {"QUESTION_DISK_FULL_SPAN_ACROSS_VOLUMES_NTFS", QUESTION_DISK_FULL_SPAN_ACROSS_VOLUMES_NTFS,
     "Disk is full - Span across another Volume?\nWARNING - Spanned NTFS images on removeable media may "
     "result\nin excessive media swaps if used with Tovra Explorer"},
    {"ERROR_NOT_ENOUGH_ROOM_ON_DRIVE", ERROR_NOT_ENOUGH_ROOM_ON_DRIVE, "Not Enough Room On Drive %c"},
    {"ERROR_CANNOT_WRITE_TO_FILE_PROTECTED", ERROR_CANNOT_WRITE_TO_FILE_PROTECTED,
     "Cannot write to file... Write Protected?"},
    {"ERROR_CANNOT_CREATE_DUMP_FILE", ERROR_CANNOT_CREATE_DUMP_FILE, "Cannot create image file %s\n%s"},
    {"ERROR_INVALID_URL_TO_CREATE", ERROR_INVALID_URL_TO_CREATE, "Invalid URL failed to create the image file. \n %s"},
    {"ERROR_CANNOT_READ_FROM_FILE", ERROR_CANNOT_READ_FROM_FILE, "Cannot read from file"},
    {"ERROR_UNEXPECTED_END_OF_FILE", ERROR_UNEXPECTED_END_OF_FILE, "Unexpected end of file"},
    {"ERROR_CANNOT_OPEN_SPANNED_FILE", ERROR_CANNOT_OPEN_SPANNED_FILE, "Cannot open spanned file %s [%s]"},
    {"MSG_ORD_BOOT_ID_EXT_FIRST_NUM_LAST_ETC", MSG_ORD_BOOT_ID_EXT_FIRST_NUM_LAST_ETC,
     "\n # Ord Boot Id Ext     First        Num       Last       Used NTFS\n"},
    {"TXT_YES", TXT_YES, "Yes"},
    {"TXT_NO", TXT_NO, "No"},
    {"ERROR_NOT_VALID_SPAN_FILE", ERROR_NOT_VALID_SPAN_FILE, "Not a valid spanned file"},
    {"ERROR_FILE_NOT_IN_THIS_SPAN_SET", ERROR_FILE_NOT_IN_THIS_SPAN_SET, "File does not belong to this span set"},
    {"ERROR_INVALID_ORDER_OF_SPAN_FILE", ERROR_INVALID_ORDER_OF_SPAN_FILE, "Invalid Order of Span File"},
    {"ERROR_SPAN_FILE_TRUNCATED", ERROR_SPAN_FILE_TRUNCATED,
     "Image file %s ends before the image does: it was cut short, or the span file %s after it is missing"},
    {"ERROR_IMAGE_FILE_TRUNCATED", ERROR_IMAGE_FILE_TRUNCATED,
     "Image file %s ends at byte %s, before the image does: it was cut short (byte %s is wanted)"},
    {"ERROR_COULD_NOT_PRESERVE_IMAGE_SPAN", ERROR_COULD_NOT_PRESERVE_IMAGE_SPAN,
     "Tovra could not preserve image span %s as it could not be located."},
};

} // namespace

namespace {
const Utilities::StringTable kImageLayoutMessageTable(kImageLayoutMessages, std::size(kImageLayoutMessages));
} // namespace

void useImageLayoutMessages()
{
    (void)&kImageLayoutMessageTable;
}

} // namespace Tovra
