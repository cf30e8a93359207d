#include "Disk/VolumeContainer/VolumeContainerManagerDynamicDisk.h"

#include "Core/Trace.h"
#include "Disk/DynamicDisk/DynamicDiskDatabase.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/ReservedPartition/DynamicDiskNodes.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "VolumeContainerManagerDynamicDisk";

struct Found {
    std::shared_ptr<PartitionNodeDynamicDiskData> data;
    std::shared_ptr<PartitionNodeDynamicDiskDatabase> database;
    int dataHits = 0;
    int databaseHits = 0;
};

// Below the node only; a hit is not searched further.
void findDynamicDiskNodes(const PartitionNode& node, Found& found)
{
    for (std::uint64_t i = 0; i < node.getChildCount(); ++i) {
        const PartitionNodePtr child = node.getChild(i);
        if (child == nullptr) {
            continue;
        }
        if (child->getFormat() == PartitionNodeFormat::DynamicDiskDatabase) {
            found.database = std::dynamic_pointer_cast<PartitionNodeDynamicDiskDatabase>(child);
            found.databaseHits += found.database != nullptr ? 1 : 0;
        } else if (child->getFormat() == PartitionNodeFormat::DynamicDiskData) {
            found.data = std::dynamic_pointer_cast<PartitionNodeDynamicDiskData>(child);
            found.dataHits += found.data != nullptr ? 1 : 0;
        } else {
            findDynamicDiskNodes(*child, found);
        }
    }
}

} // namespace

VolumeContainerManagerDynamicDisk::VolumeContainerManagerDynamicDisk(RootPartitionNodeManager& nodes,
                                                                     VolumeEventManager& events)
    : VolumeContainerManagerSpecific(static_cast<std::int32_t>(PartitionNodeFormat::DynamicDiskDisk)), mEvents(&events)
{
    Core::TraceScope scope(kClassName, "constructor");
    loadNodes(nodes.getRootNodes());
}

VolumeContainerManagerDynamicDisk::~VolumeContainerManagerDynamicDisk()
{
    Core::TraceScope scope(kClassName, "destructor");
    mGroups.clear();
    mContainers.clear();
}

void VolumeContainerManagerDynamicDisk::getNodes(const VolumeList& roots, DynamicDiskDataNodes& dataNodes,
                                                 DynamicDiskDatabaseNodes& databaseNodes, VolumeList& disks)
{
    Core::TraceScope scope(kClassName, "getNodes");
    dataNodes.clear();
    databaseNodes.clear();
    VolumeList sorted = roots;
    std::sort(sorted.begin(), sorted.end(), VolumeContainer::startsAscending);
    for (const PartitionNodePtr& root : sorted) {
        Found found;
        findDynamicDiskNodes(*root, found);
        if (found.dataHits == 1 && found.databaseHits == 1) {
            dataNodes.push_back(found.data);
            databaseNodes.push_back(found.database);
            disks.push_back(root);
        }
    }
}

void VolumeContainerManagerDynamicDisk::loadNodes(const VolumeList& roots)
{
    Core::TraceScope scope(kClassName, "loadNodes");
    DynamicDiskDataNodes data;
    DynamicDiskDatabaseNodes databases;
    VolumeList disks;
    getNodes(roots, data, databases, disks);
    for (const PartitionNodePtr& disk : disks) {
        observe(*disk);
    }
    while (!data.empty()) {
        const auto key = databases.front()->getDatabase()->getDiskGroupId();
        DiskGroupEntry group;
        VolumeList groupDisks;
        for (std::size_t k = 0; k < data.size();) {
            if (databases[k]->getDatabase()->getDiskGroupId() != key) {
                ++k;
                continue;
            }
            group.dataNodes.push_back(data[k]);
            group.databaseNodes.push_back(databases[k]);
            groupDisks.push_back(disks[k]);
            data.erase(data.begin() + static_cast<std::ptrdiff_t>(k));
            databases.erase(databases.begin() + static_cast<std::ptrdiff_t>(k));
            disks.erase(disks.begin() + static_cast<std::ptrdiff_t>(k));
        }
        std::shared_ptr<DynamicDiskDatabase> newest;
        for (const auto& node : group.databaseNodes) {
            const auto& database = node->getDatabase();
            if (database->getDiskGroupCount() == 1
                && (newest == nullptr || database->getCommittedSequenceNumber() > newest->getCommittedSequenceNumber())) {
                newest = database;
            }
        }
        if (newest == nullptr) {
            continue;
        }
        group.container = std::make_shared<VolumeContainerDynamicDisk>(*mEvents, group.dataNodes, group.databaseNodes,
                                                                       groupDisks, newest, this, mNextNumber++);
        mContainers.push_back(group.container);
        mGroups.push_back(std::move(group));
    }
}

void VolumeContainerManagerDynamicDisk::notifyDeletedChild(const PartitionNodePtr& child)
{
    Core::TraceScope scope(kClassName, "notifyDeletedChild");
    if (child == nullptr) {
        return;
    }
    DynamicDiskDataNodes data;
    DynamicDiskDatabaseNodes databases;
    VolumeList disks;
    // The nodes below the child, as below a root.
    getNodes({child}, data, databases, disks);
    if (databases.empty()) {
        return;
    }
    const PartitionNodeDynamicDiskDatabase* database = databases.front().get();
    for (std::size_t i = 0; i < mGroups.size();) {
        auto& nodes = mGroups[i].databaseNodes;
        const auto at = std::find_if(nodes.begin(), nodes.end(), [database](const auto& n) { return n.get() == database; });
        if (at == nodes.end()) {
            ++i;
            continue;
        }
        if (nodes.size() == 1) {
            mGroups.erase(mGroups.begin() + static_cast<std::ptrdiff_t>(i));
            mContainers.erase(mContainers.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const auto j = at - nodes.begin();
        nodes.erase(at);
        mGroups[i].dataNodes.erase(mGroups[i].dataNodes.begin() + j);
        mGroups[i].container->removeDisk(database);
        ++i;
    }
}

} // namespace Tovra::Disk
