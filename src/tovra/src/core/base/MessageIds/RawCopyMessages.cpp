#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

#define TOVRA_MESSAGE(id, text) {#id, id, text}

const StringTableEntry kRawCopyMessages[] = {
    TOVRA_MESSAGE(MSG_DESTINATION_PARTITION_TOO_SMALL,
                  "Destination partition is too small, not all source data will be copied"),
    TOVRA_MESSAGE(ERROR_CRC_IMAGE_ALL, "Image all partition"),
    TOVRA_MESSAGE(ERROR_CRC32_ERROR, "Corruption in image file. CRC32 error: %lX, %lX"),
    TOVRA_MESSAGE(ERROR_SMART_BLOCK_SIZE, "Invalid block size in image: %u"),
    TOVRA_MESSAGE(ERROR_RAW_SECTOR_READ, "Cannot read %u sectors at sector %llu of the partition"),
    TOVRA_MESSAGE(ERROR_RAW_SECTOR_WRITE, "Cannot write %u sectors at sector %llu of the partition"),
    TOVRA_MESSAGE(ERROR_RAW_NO_VOLUME, "Partition %u has no volume to copy"),
    TOVRA_MESSAGE(ERROR_RAW_SECTOR_SIZE, "Partition %u has %u-byte sectors, the copy %u-byte sectors"),
};

#undef TOVRA_MESSAGE

} // namespace

const Utilities::StringTable kRawCopyMessageTable(kRawCopyMessages, std::size(kRawCopyMessages));

} // namespace Tovra
