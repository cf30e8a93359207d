#include "tovra/src/core/destination/FilePreservation/PreservationMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

#define TOVRA_MESSAGE(id, text)                                                                                        \
    {                                                                                                                  \
#id, id, text                                                                                                  \
    }

const StringTableEntry kPreservationMessages[] = {
    TOVRA_MESSAGE(ERROR_UNABLE_TO_GET_FILESYSTEM_FOR_RECOVER_FILE,
                  "Tovra could not locate or lock the volume containing preserved file/directory: %s."),
    TOVRA_MESSAGE(ERROR_RECOVER_FILE_DOES_NOT_EXIST, "Tovra could not locate preserved file/directory %s."),
    TOVRA_MESSAGE(ERROR_BAD_RECOVER_PATH,
                  "Tovra detected a preserved file/directory with a duplicate/invalid restore path: %s."),
    TOVRA_MESSAGE(ERROR_UNABLE_TO_LOCATE_FILESYSTEM_FOR_RECOVER_FILE,
                  "Tovra could not locate the filesystem containing preserved file/directory %s."),
    TOVRA_MESSAGE(ERROR_NO_CONTAINING_PARTITION_SPECIFIED,
                  "A destination preserve partition must be specified using the -PRESERVEDEST switch if you are "
                  "preserving files and more than one partition is being cloned."),
    TOVRA_MESSAGE(ERROR_INVALID_CONTAINING_PARTITION,
                  "The specified destination partition for preserving files/directories is not a valid destination "
                  "partition for this clone operation."),
    TOVRA_MESSAGE(ERROR_NOT_ENOUGH_SIZE_TO_PRESERVE,
                  "There is not enough free space to preserve the specified files/directories."),
    TOVRA_MESSAGE(ERROR_CONTAINING_PARTITION_NOT_UNDERSTOOD,
                  "Tovra is unable to preserve files when the source clone partition a) is not FAT or NTFS or b) "
                  "created using any of the -IA, -ID, -IR, -IAL or -IB switches."),
    TOVRA_MESSAGE(ERROR_PRESERVE_FILE_UNSUITABLE, "Unable to preserve compressed, encrypted or sparse files - %s."),
    TOVRA_MESSAGE(ERROR_FILE_TOO_LARGE_FOR_FAT, "%s is too large to be preserved on to a FAT partition."),
    TOVRA_MESSAGE(ERROR_NON_BASIC_VOLUME_TYPES_UNSUPPORTED,
                  "Preservation of files on Dynamic Disk volumes is not supported."),
    TOVRA_MESSAGE(ERROR_UNSUPPORTED_PRESERVE_FS_TYPE,
                  "Preservation of files is only supported on FAT and NTFS volumes."),
    TOVRA_MESSAGE(ERROR_RECOVERY_FILESYSTEM_CLONE_CONFLICT,
                  "The location of the File Preservation Metadata File conflicts with the destination of the clone. "
                  "Use the -PFILE switch to specify a different location for the File Preservation Metadata File."),
    TOVRA_MESSAGE(ERROR_CANNOT_PRESERVE_FILES_IN_RECOVERY_FILESYSTEM,
                  "Cannot preserve files or directories already described in the File Preservation Metadata File: %s."),
    TOVRA_MESSAGE(ERROR_RECOVER_FILE_INVALID_PARTITION,
                  "Tovra could not preserve file/directory %s as it is not in the destination partition."),
    TOVRA_MESSAGE(ERROR_RECOVER_FILE_INVALID_DISK,
                  "Tovra could not preserve file/directory %s as it is not in the destination disk."),
    TOVRA_MESSAGE(MSG_MOVING_PRESERVED_FILES_TO_SAFE_LOCATION,
                  "Please wait, moving preserved files to safe location..."),
    TOVRA_MESSAGE(MSG_MOVING_PRESERVED_FILES_INTO_DEST_PARTITION,
                  "Please wait, moving and aligning preserved files into destination partition..."),
    TOVRA_MESSAGE(MSG_REDISTRIBUTING_PRESERVED_FILES,
                  "Please wait, redistributing preserved files to make room for clone..."),
    TOVRA_MESSAGE(MSG_RECOVERING_FILES_INTO_DEST_FILESYSTEM, "Recovering preserved files: %s"),
    TOVRA_MESSAGE(MSG_DISCOVERING_PRESERVED_FILES, "Enumerating files to preserve: %s"),
    TOVRA_MESSAGE(ERROR_AGENT_FILE_NOT_COPIED, "The management agent's file %s could not be copied to %s."),
};

#undef TOVRA_MESSAGE

} // namespace

const Utilities::StringTable kPreservationMessageTable(kPreservationMessages, std::size(kPreservationMessages));

} // namespace Tovra
