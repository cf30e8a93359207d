#include "tovra/src/core/base/MessageIds/ImageFileMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kImageFileMessages[] = {
    {"MSG_BAD_IMAGE_FILE", MSG_BAD_IMAGE_FILE, "       Bad image file[%u]:Dlen: %u, Dtype: %u, Position: %lld"},
    {"ERROR_BAD_DUMP_HEADER", ERROR_BAD_DUMP_HEADER, "Bad Image Header: Expecting type:%d"},
    {"MSG_UNEXPECTED_HEADER_TYPE_FOUND", MSG_UNEXPECTED_HEADER_TYPE_FOUND, "Unexpected Header Type Found :%i"},
    {"ERROR_NO_BOOT_TRACK_IN_IMAGE", ERROR_NO_BOOT_TRACK_IN_IMAGE, "No boot track in image"},
    {"ERROR_BAD_COMPRESSION_HEADER", ERROR_BAD_COMPRESSION_HEADER, "Bad compression header"},
    {"ERROR_BAD_DECOPRESSED_PACKET_LENGTH", ERROR_BAD_DECOPRESSED_PACKET_LENGTH,
     "Decompressed packet length is %d bytes, should be %d"},
    {"ERROR_CANNOT_OPEN_DUMP_FILE", ERROR_CANNOT_OPEN_DUMP_FILE, "Cannot open image file %s [%s]"},
    {"ERROR_INVALID_URL_TO_OPEN", ERROR_INVALID_URL_TO_OPEN, "Invalid URL failed to open the image file. \n %s"},
    {"QUESTION_OVERWRITE_DUMP_FILE", QUESTION_OVERWRITE_DUMP_FILE, "Image file already exists - overwrite?"},
    {"ERROR_DUMP_FILE_ALREADY_EXISTS", ERROR_DUMP_FILE_ALREADY_EXISTS, "Image file already exists"},
    {"ERROR_NOT_ENOUGH_ROOM_FOR_DUMP_HEADERS", ERROR_NOT_ENOUGH_ROOM_FOR_DUMP_HEADERS,
     "Not enough room on device for image headers"},
    {"MSG_ESTIMATED_DUMPFILE_SIZE", MSG_ESTIMATED_DUMPFILE_SIZE,
     "Estimated dumpfile size: %ld MB, available space: %ld MB"},
    {"QUESTION_NOT_ENOUGH_SPACE_SPANNING", QUESTION_NOT_ENOUGH_SPACE_SPANNING,
     "There may not be enough space for the image file - enable spanning?"},
    {"QUESTION_NOT_ENOUGH_SPACE_SPANNING_NTFS", QUESTION_NOT_ENOUGH_SPACE_SPANNING_NTFS,
     "There may not be enough space for the image file - enable spanning?\nWARNING - Spanned NTFS images on "
     "removeable media may result\nin excessive media swaps if used with Tovra Explorer"},
    {"QUESTION_NOT_ENOUGH_SPACE_PROCEED", QUESTION_NOT_ENOUGH_SPACE_PROCEED,
     "There may not be enough space for the image file - proceed anyway?"},
    {"ERROR_INSUFFICIENT_SPACE_FOR_IMAGE", ERROR_INSUFFICIENT_SPACE_FOR_IMAGE, "Insufficient space for the image file"},
    {"REQ_COMPRESS_IMAGE_TXT_COMPRESS", REQ_COMPRESS_IMAGE_TXT_COMPRESS, "Not enough space - use compression?"},
    {"REQ_COMPRESS_IMAGE_TITLE", REQ_COMPRESS_IMAGE_TITLE, "Compress Image"},
    {"BUTTONS_NO_FAST_HIGH", BUTTONS_NO_FAST_HIGH, "&No||&Fast||&High"},
    {"QUESTION_ENABLE_SPANNING", QUESTION_ENABLE_SPANNING, "Not enough space for the image file - enable spanning?"},
    {"QUESTION_ENABLE_SPANNING_NTFS", QUESTION_ENABLE_SPANNING_NTFS,
     "Not enough space for the image file - enable spanning?\nWARNING - Spanned NTFS images on removeable media "
     "may result\nin excessive media swaps if used with Tovra Explorer"},
    {"ERROR_NOT_ENOUGH_SPACE", ERROR_NOT_ENOUGH_SPACE, "Not enough space: %ld MB available, %ld MB needed"},
    {"ERROR_DUMP_FILE_ON_DRIVE_BEING_DUMPED", ERROR_DUMP_FILE_ON_DRIVE_BEING_DUMPED,
     "Image file is on drive being imaged"},
    {"ERROR_CANNOT_DUMP_PARTITION_TO_ITSELF", ERROR_CANNOT_DUMP_PARTITION_TO_ITSELF,
     "Image file is on partition being imaged"},
    {"ERROR_CHECKDUMPFILE_UNKNOWN_TRANSFER_OPTION", ERROR_CHECKDUMPFILE_UNKNOWN_TRANSFER_OPTION,
     "CheckDumpFile: Unknown TransferOption"},
    {"MSG_DISPLAY_STRING", MSG_DISPLAY_STRING, "%s"},
    {"ERROR_FAILED_TO_OPEN_TAPE", ERROR_FAILED_TO_OPEN_TAPE, "Failed to access tape device.\n"},
    {"ERROR_FAILED_TO_OPEN_TOVRACAST_SESSION", ERROR_FAILED_TO_OPEN_TOVRACAST_SESSION,
     "Failed to join TovraCast session.\n"},
    {"QUESTION_PROCEED_DUMPFILE_INVP", QUESTION_PROCEED_DUMPFILE_INVP,
     "The image file is on drive C: while the virtual boot partition is in use - proceed?"},
    {"ERROR_SETEXTENSION_UNKNOWN_TRANSFER_OPTION", ERROR_SETEXTENSION_UNKNOWN_TRANSFER_OPTION,
     "SetExtension: Unknown TransferOption"},
};
const Utilities::StringTable kImageFileMessageTable(kImageFileMessages, std::size(kImageFileMessages));

} // namespace

void useImageFileMessages()
{
    (void)kImageFileMessageTable;
}

} // namespace Tovra
