#include "tovra/src/core/base/MessageIds/CRCImageMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

#define TOVRA_MESSAGE(id, text) {#id, id, text}

const StringTableEntry kCRCImageMessages[] = {
    TOVRA_MESSAGE(ERROR_READING_FROM_CRC32_FILE, "Error reading from CRC32 File"),
    TOVRA_MESSAGE(ERROR_CANNOT_FIND_PARTITION_HEADER, "Not enough partitions in CRC file"),
    TOVRA_MESSAGE(ERROR_CRC32_VOLUME_CONTENTS_DIFFER, "Volume contents differ during crc32 verify, volume %d"),
    TOVRA_MESSAGE(ERROR_CANNOT_OPEN_CRC_FILE, "Cannot open CRC file"),
    TOVRA_MESSAGE(ERROR_CRC32_BAD_VLIST_OPEN, "CRC32OpenFiles: Bad vlist open"),
    TOVRA_MESSAGE(ERROR_WRITING_TO_CRC32_FILE, "Error writing to CRC32 File %s"),
    TOVRA_MESSAGE(MSG_GENERATING_ASCII_CRC32_FILE, "Generating ASCII CRC32 file: %s..."),
    TOVRA_MESSAGE(MSG_VERIFYING_ASCII_CRC32_FILE, "Verifying ASCII CRC32 file: %s..."),
    TOVRA_MESSAGE(MSG_VERIFYING_DUMP_FILE_WITH_CRC32_FILE, "Verifying Image File with CRC32 file: %s..."),
    TOVRA_MESSAGE(MSG_CRC32_COMPLETE, "CRC32 complete"),
    TOVRA_MESSAGE(MSG_GENERATED_ASCII_CRC32_FILE, "Generated ASCII CRC32 file [%s]"),
    TOVRA_MESSAGE(MSG_DISK_VERIFY_COMPLETE, "Disk Verify Complete"),
    TOVRA_MESSAGE(MSG_PARTITION_VERIFY_COMPLETE, "Partition Verify complete"),
    TOVRA_MESSAGE(MSG_DUMP_VERIFY_COMPLETE, "Image Verify complete"),
    TOVRA_MESSAGE(ERROR_FOUND_DIFFERENCES, "Found %u difference(s)"),
    TOVRA_MESSAGE(ERROR_BATCH_CRC32_FAIL, "Tovra Batch mode CRC32 operation failed."),
    TOVRA_MESSAGE(ERROR_IMAGE_FILE_ERROR, "Image file error"),
    TOVRA_MESSAGE(ERROR_DUMP_FILE_FAILED_INTEGRITY_TEST, "Image file failed integrity test"),
};

#undef TOVRA_MESSAGE

} // namespace

const Utilities::StringTable kCRCImageMessageTable(kCRCImageMessages, std::size(kCRCImageMessages));

} // namespace Tovra
