#include "Disk/ReservedPartition/ReservedPartitionTypeDynamicDisk.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerMaster.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptMetadata.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartitionContainer.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/ReservedPartition/DynamicDiskNodes.h"

namespace Tovra::Disk {

namespace {

BiosReservedPartitionTypeDynamicDisk gBiosReservedPartitionTypeDynamicDisk;
GptReservedPartitionTypeDynamicDisk gGptReservedPartitionTypeDynamicDisk;

template <typename Insert>
void loadAreas(const std::shared_ptr<BlockDevice>& device, const PartitionNodeDynamicDiskHeader& header,
               std::uint64_t base, bool gpt, Insert insert)
{
    const DynamicDiskHeaderFields& f = header.getFields();
    const std::uint64_t size = device->getBlockCount();
    // On GPT the database node leaves out the area's last block.
    const std::uint64_t databaseBlocks = gpt ? f.databaseSize - 1 : f.databaseSize;
    if (databaseBlocks == 0 || !areaInside(f.databaseStart, databaseBlocks, base, size)) {
        return;
    }
    auto database = PartitionNodeDynamicDiskDatabase::load(
        makeWindow(device, static_cast<std::int64_t>(f.databaseStart - base), static_cast<std::int64_t>(databaseBlocks)),
        f.searchCount);
    if (database == nullptr) {
        return;
    }
    insert(database);
    if (!areaInside(f.dataStart, f.dataSize, base, size)) {
        return;
    }
    insert(std::make_shared<PartitionNodeDynamicDiskData>(
        makeWindow(device, static_cast<std::int64_t>(f.dataStart - base), static_cast<std::int64_t>(f.dataSize)),
        f.diskId));
}

} // namespace

bool areaInside(std::uint64_t first, std::uint64_t count, std::uint64_t base, std::uint64_t size) noexcept
{
    return first >= base && count <= size && first - base <= size - count;
}

bool dynamicDiskReservedTypesRegistered()
{
    return BiosReservedPartitionTypeRegistry::exists() && GptReservedPartitionTypeRegistry::exists();
}

void BiosReservedPartitionTypeDynamicDisk::loadReserved(PartitionNodeBiosPartitionContainerMaster& container,
                                                        std::int64_t containerStart)
{
    Core::TraceScope scope("BiosReservedPartitionTypeDynamicDisk", "loadReserved");
    const BootRecordPtr record = container.getBootRecord();
    bool dynamic = false;
    for (std::uint64_t slot = 0; record != nullptr && slot < record->getSlotCount(); ++slot) {
        dynamic = dynamic || (record->isSlotUsed(slot) && record->getSystemId(slot) == 0x42);
    }
    if (!dynamic || containerStart < 0 || containerStart > 6) {
        return;
    }
    const std::shared_ptr<BlockDevice> device = container.getBlockDevice();
    const auto base = static_cast<std::uint64_t>(containerStart);
    auto header = PartitionNodeDynamicDiskHeader::load(device, 6 - base);
    if (header == nullptr || !container.insertReservedNode(header)) {
        return;
    }
    loadAreas(device, *header, base, false,
              [&container](const PartitionNodePtr& node) { container.insertReservedNode(node); });
}

void GptReservedPartitionTypeDynamicDisk::loadReserved(PartitionNodeGptPartitionContainer& container)
{
    Core::TraceScope scope("GptReservedPartitionTypeDynamicDisk", "loadReserved");
    const auto& record = container.getPrimaryRecord();
    const std::shared_ptr<BlockDevice> device = container.getBlockDevice();
    if (record == nullptr || device == nullptr) {
        return;
    }
    const std::uint64_t base = device->getAbsoluteLba(0);
    const std::uint64_t size = device->getBlockCount();
    for (std::uint64_t i = 0; i < record->getCount(); ++i) {
        if (!record->isEntryUsed(i)
            || !Utilities::uuidEqual(record->getPartitionTypeGuid(i), GptPartitionType::kDynamicDiskMetadata)) {
            continue;
        }
        const std::uint64_t first = record->getFirstLba(i);
        const std::uint64_t last = record->getLastLba(i);
        if (last < first || !areaInside(last, 1, base, size)) {
            continue;
        }
        auto header = PartitionNodeDynamicDiskHeader::load(device, last - base);
        if (header == nullptr || !container.insertNode(header)) {
            continue;
        }
        loadAreas(device, *header, base, true, [&container](const PartitionNodePtr& node) { container.insertNode(node); });
    }
}

} // namespace Tovra::Disk
