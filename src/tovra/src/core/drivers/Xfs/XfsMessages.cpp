#include "tovra/src/core/drivers/Xfs/XfsMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

#define TOVRA_MESSAGE(id, text)                                                                                        \
    {                                                                                                                  \
#id, id, text                                                                                                  \
    }

const StringTableEntry kXfsMessages[] = {
    TOVRA_MESSAGE(ERROR_XFS_FREE_SPACE_TREE_DAMAGED,
                  "The free-space tree of allocation group %u of Linux partition %d is damaged: %s"),
    TOVRA_MESSAGE(ERROR_XFS_DESTINATION_TOO_SMALL,
                  "Destination partition is too small for the XFS filesystem: %llu sectors needed, %llu available"),
    TOVRA_MESSAGE(ERROR_XFS_SECTOR_SIZE, "The destination's %u-byte sectors do not fit the XFS %u-byte blocks"),
    TOVRA_MESSAGE(ERROR_XFS_DISK_READ, "Cannot read sector %llu of disk %d"),
    TOVRA_MESSAGE(ERROR_XFS_DISK_WRITE, "Cannot write sector %llu of disk %d"),
    TOVRA_MESSAGE(MSG_XFS_DAMAGED_SECTOR_COPY,
                  "The XFS filesystem of partition %d is damaged (%s): it is copied sector by sector"),
};

#undef TOVRA_MESSAGE

} // namespace

const Utilities::StringTable kXfsMessageTable(kXfsMessages, std::size(kXfsMessages));

} // namespace Tovra
