#include "Disk/PartitionNode/PartitionNodeMessages.h"

#include "Utilities/Resources/XDisplayableError.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra::Disk {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kPartitionGraphMessages[] = {
    {"ERROR_DISK_DESCRIPTION_DAMAGED", ERROR_DISK_DESCRIPTION_DAMAGED, "The disk description is damaged."},
    {"ERROR_PARTITION_BEYOND_MBR_LIMIT", ERROR_PARTITION_BEYOND_MBR_LIMIT,
     "The partition lies beyond what an MBR partition table can hold (2^32 sectors)."},
    {"ERROR_DISK_HAS_DAMAGED_TABLE", ERROR_DISK_HAS_DAMAGED_TABLE,
     "The partition table of disk %0 has overlapping entries; repair it before imaging this disk."},
    {"ERROR_DISK_HAS_DAMAGED_GPT", ERROR_DISK_HAS_DAMAGED_GPT,
     "The primary GUID partition table of disk %0 is damaged; repair it (from its backup copy where that is "
     "whole) before imaging or copying this disk."},
};

const Utilities::StringTable kPartitionGraphMessageTable(kPartitionGraphMessages, std::size(kPartitionGraphMessages));

} // namespace

void throwPartitionGraphError(const Core::SourceLocation& location, std::uint32_t messageId,
                              const std::u16string& arg0, const std::u16string& arg1)
{
    (void)kPartitionGraphMessageTable;
    throw Utilities::XDisplayableError(location, Utilities::DisplayableMessage(messageId, arg0, arg1));
}

} // namespace Tovra::Disk
