#include "tovra/src/core/base/MessageIds/NtfsFileOperationMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kNtfsFileOperationMessages[] = {
    {"MSG_NTFS_REMOVING_DELETED_FILES", MSG_NTFS_REMOVING_DELETED_FILES, "Removing deleted files from NTFS partition"},
    {"MSG_NTFS_REMOVING_DELETED_FILES_COMPLETE", MSG_NTFS_REMOVING_DELETED_FILES_COMPLETE,
     "Removing deleted files from NTFS partition complete"},
    {"MSG_NTFS_CHECKING_ADDITIONAL_FILES", MSG_NTFS_CHECKING_ADDITIONAL_FILES,
     "Checking additional files in NTFS partition"},
    {"MSG_NTFS_CHECKING_ADDITIONAL_FILES_COMPLETE", MSG_NTFS_CHECKING_ADDITIONAL_FILES_COMPLETE,
     "Checking additional files in NTFS partition complete"},
    {"MSG_NTFS_RESTORING_ADDITIONAL_FILES", MSG_NTFS_RESTORING_ADDITIONAL_FILES,
     "Restoring additional files to NTFS partition"},
    {"MSG_NTFS_RESTORING_ADDITIONAL_FILES_COMPLETE", MSG_NTFS_RESTORING_ADDITIONAL_FILES_COMPLETE,
     "Restoring additional files to NTFS partition complete"},
};

} // namespace

// Referenced by the progress reporter, so that the table is linked with it.
const Utilities::StringTable kNtfsFileOperationMessageTable(kNtfsFileOperationMessages,
                                                            std::size(kNtfsFileOperationMessages));

} // namespace Tovra
