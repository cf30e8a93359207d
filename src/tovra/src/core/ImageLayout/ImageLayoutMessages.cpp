#include "tovra/src/core/ImageLayout/ImageLayoutMessageIds.h"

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
