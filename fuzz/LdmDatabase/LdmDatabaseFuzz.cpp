// A dynamic disk from its private header to its entities and volumes: the
// disk graph loaded, every database found read record by record, and the
// volumes of its group made and read at both ends.
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/DynamicDisk/DynamicDiskDatabase.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/ReservedPartition/DynamicDiskNodes.h"
#include "Disk/ReservedPartition/ReservedPartitionTypeDynamicDisk.h"
#include "Disk/VolumeContainer/VolumeContainerManagerDynamicDisk.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Support/FuzzServices.h"
#include "Support/SparseDiskGraph.h"
#include "Support/WalkGraph.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace Tovra::Disk;

// Results are discarded: the lookups run only for their effect on damaged records. Each
// partition's own disk and component ids drive the searches, so the ids come from the input and
// need not match any entity.
void askEntities(const DynamicDiskDatabase& database)
{
    (void)database.getCommittedSequenceNumber();
    (void)database.getDiskGroupId();
    (void)database.getRefusals();
    for (std::size_t i = 0; i < database.getPartitionCount(); ++i) {
        const auto partition = database.getPartition(i);
        (void)database.findDisk(static_cast<std::uint32_t>(partition->getDiskId()));
        // A component id may match nothing, so the volume lookup one step up the chain runs only
        // when the component was found.
        if (const auto component = database.findComponent(static_cast<std::uint32_t>(partition->getComponentId()))) {
            (void)database.findVolume(static_cast<std::uint32_t>(component->getVolumeId()));
        }
    }
    for (std::size_t i = 0; i < database.getVolumeCount(); ++i) {
        (void)database.getVolume(i)->isRaid5();
    }
}

void readEnds(const PartitionNodePtr& volume)
{
    const std::shared_ptr<BlockDevice> device = volume->getBlockDevice();
    // The zero check also guards the subtraction below: with no blocks, getBlockCount() - 1 would
    // wrap to the largest 64-bit number.
    if (device == nullptr || device->getBlockCount() == 0) {
        return;
    }
    std::vector<std::uint8_t> block(device->getBytesPerBlock());
    // On a device of one block both positions are 0 and the same block is read twice.
    for (std::uint64_t at : {std::uint64_t{0}, device->getBlockCount() - 1}) {
        // The try sits inside the loop so that a failed read of the first block still lets the
        // last one be tried.
        try {
            device->read(at, 1, block.data());
        } catch (const XDiskError&) {
        }
    }
    (void)volume->getDescription();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    if (!dynamicDiskReservedTypesRegistered()) {
        return 0;
    }
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid()) {
        return 0;
    }
    bool loaded = false;
    const auto root = TovraFuzz::loadSparseDiskGraph(image, &loaded);
    if (!loaded) {
        return 0;
    }
    DynamicDiskDataNodes dataNodes;
    DynamicDiskDatabaseNodes databaseNodes;
    VolumeList disks;
    VolumeContainerManagerDynamicDisk::getNodes({root}, dataNodes, databaseNodes, disks);
    VolumeEventManager events;
    // One index serves both lists: dataNodes[k] must belong to the same disk as databaseNodes[k].
    // Each pair gets a container of its own, while the disks list is shared by all.
    for (std::size_t k = 0; k < databaseNodes.size(); ++k) {
        const auto& database = databaseNodes[k]->getDatabase();
        askEntities(*database);
        VolumeContainerDynamicDisk container(events, {dataNodes[k]}, {databaseNodes[k]}, disks, database, nullptr, 0);
        for (const PartitionNodePtr& volume : container.getVolumes(-1)) {
            readEnds(volume);
        }
        (void)container.createAllVolumePropertySets();
    }
    // Reached even when no database was found, so the graph is walked for every disk that loads.
    TovraFuzz::walkGraph(*root);
    return 0;
}
