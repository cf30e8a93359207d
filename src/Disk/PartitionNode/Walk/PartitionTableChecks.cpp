#include "Disk/PartitionNode/Walk/PartitionTableChecks.h"

#include "Core/Trace.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/PartitionNode/PartitionNodeMessages.h"

namespace Tovra::Disk {

namespace {

void collect(const PartitionNode& node, std::vector<PartitionLoadError>& errors)
{
    if (const auto* holder = dynamic_cast<const PartitionLoadErrors*>(&node)) {
        errors.insert(errors.end(), holder->getLoadErrors().begin(), holder->getLoadErrors().end());
    }
    for (std::uint64_t i = 0; i < node.getChildCount(); ++i) {
        if (const PartitionNodePtr child = node.getChild(i)) {
            collect(*child, errors);
        }
    }
}

} // namespace

std::vector<PartitionLoadError> collectPartitionLoadErrors(const PartitionNode& node)
{
    std::vector<PartitionLoadError> errors;
    collect(node, errors);
    return errors;
}

void checkGptReadable(const PartitionNode& root, const std::u16string& diskName)
{
    Core::TraceScope scope("checkGptReadable");
    for (std::uint64_t i = 0; i < root.getChildCount(); ++i) {
        const auto mbr = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(root.getChild(i));
        const auto record = mbr != nullptr ? mbr->getOwnBootRecord() : nullptr;
        if (record == nullptr) {
            continue;
        }
        for (std::size_t slot = 0; slot < 4 && slot < record->getSlotCount(); ++slot) {
            if (record->getSystemId(slot) == kGptProtectiveSystemId) {
                logDiskMessage("checkGptReadable", "The primary GPT of the disk is damaged", nullptr);
                throwPartitionGraphError(TOVRA_HERE, ERROR_DISK_HAS_DAMAGED_GPT, diskName);
            }
        }
    }
}

void checkPartitionTables(const PartitionNode& root, const std::u16string& diskName)
{
    Core::TraceScope scope("checkPartitionTables");
    if (!collectPartitionLoadErrors(root).empty()) {
        throwPartitionGraphError(TOVRA_HERE, ERROR_DISK_HAS_DAMAGED_TABLE, diskName);
    }
}

} // namespace Tovra::Disk
