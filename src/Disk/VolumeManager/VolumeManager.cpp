#include "Disk/VolumeManager/VolumeManager.h"

#include "Core/ExtLib/TextUtilities.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Disk/Snapshot/CVolumeSnapshot.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "Hal/Timer/TimerWin32.h"
#include "Utilities/KeepAlive/Stopwatch.h"

#include <algorithm>
#include <limits>
#include <map>

namespace Tovra::Disk {

namespace {

constexpr const char* kClass = "VolumeManager";
constexpr std::uint32_t kOsLayoutWaitMs = 120000;

std::u16string decimal(std::uint64_t value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

std::size_t pairedCount(const UniversalVolumeSet& set)
{
    return static_cast<std::size_t>(std::count_if(set.begin(), set.end(), [](const UniversalVolume& pair) {
        return pair.directNode != nullptr && pair.osNode != nullptr;
    }));
}

} // namespace

VolumeManager::VolumeManager(VolumeEventManager& events, VolumeContainerManager& containers,
                             NativeVolumeManager* native)
    : VolumeEventManagerObserver(events), nativeVolumeManager_(native), eventManager_(&events)
{
    Core::TraceScope scope(kClass, "ctor");
    if (native != nullptr) {
        for (const UniversalVolume& pair : getUniversalVolumeSet(containers, *native)) {
            unifyUniversalVolume(pair);
            if (pair.directNode) {
                volumes_.push_back(pair.directNode);
            }
        }
    } else {
        for (const VolumeContainerPtr& container : containers.getVolumeContainers()) {
            const VolumeList volumes = container->getVolumes(-1);
            volumes_.insert(volumes_.end(), volumes.begin(), volumes.end());
        }
    }
    assignDiskIds(nullptr);
}

VolumeManager::~VolumeManager()
{
    Core::TraceScope scope(kClass, "dtor");
}

const char* VolumeManager::getName() const
{
    return "VolumeManager";
}

void VolumeManager::assignDiskIds(const PartitionNodePtr& volume)
{
    Core::TraceScope scope(kClass, "assignDiskIds");
    bool filtered = false;
    std::int32_t filter = 0;
    if (volume) {
        if (const BlockDeviceRef device = volume->getBlockDevice()) {
            const std::vector<DiskExtent> extents = device->getExtents();
            if (extents.size() == 1 && extents.front().drive != nullptr) {
                filtered = true;
                filter = extents.front().drive->getUserInterfaceId();
            }
        }
    }
    struct Entry {
        PartitionNodePtr volume;
        std::uint64_t firstBlock;
    };
    std::map<std::uint32_t, std::vector<Entry>> disks;
    for (const PartitionNodePtr& held : volumes_) {
        const BlockDeviceRef device = held ? held->getBlockDevice() : nullptr;
        if (!device) {
            continue;
        }
        for (const DiskExtent& extent : device->getExtents()) {
            if (extent.drive == nullptr) {
                continue;
            }
            const std::int32_t d = extent.drive->getUserInterfaceId();
            if (filtered && d != filter) {
                continue;
            }
            std::vector<Entry>& list = disks[static_cast<std::uint32_t>(d)];
            if (list.empty() || list.back().volume != held) {
                list.push_back({held, extent.start});
                held->setVolumeId(VolumeIdList{}, VolumeIdKind::DiskIds);
            } else {
                list.back().firstBlock = std::min(list.back().firstBlock, extent.start);
            }
        }
    }
    for (auto& [disk, list] : disks) {
        std::stable_sort(list.begin(), list.end(),
                         [](const Entry& a, const Entry& b) { return a.firstBlock < b.firstBlock; });
        for (std::size_t i = 0; i < list.size(); ++i) {
            VolumeIdList ids;
            list[i].volume->getVolumeId(VolumeIdKind::DiskIds, ids);
            ids.push_back(decimal(std::uint64_t{disk} + 1) + u":" + decimal(i + 1) + u":");
            list[i].volume->setVolumeId(ids, VolumeIdKind::DiskIds);
        }
    }
    for (const PartitionNodePtr& held : volumes_) {
        eventManager_->notifyVolumeUpdated(held, false);
    }
}

PartitionNodePtr VolumeManager::getVolume(const std::u16string& id, VolumeIdKind kind) const
{
    Core::TraceScope scope(kClass, "getVolume - id");
    const std::u16string wanted = ExtLib::ucs2ToUpperCopy(id);
    PartitionNodePtr found;
    for (const PartitionNodePtr& volume : volumes_) {
        if (ExtLib::ucs2ToUpperCopy(volume->getVolumeId(kind)) != wanted) {
            continue;
        }
        if (found) {
            return nullptr;
        }
        found = volume;
    }
    return found;
}

PartitionNodePtr VolumeManager::getVolume(const std::u16string& id) const
{
    Core::TraceScope scope(kClass, "getVolume - id any");
    const std::u16string wanted = ExtLib::ucs2ToUpperCopy(id);
    PartitionNodePtr found;
    for (const PartitionNodePtr& volume : volumes_) {
        for (std::int32_t kind = 0; kind <= 7; ++kind) {
            VolumeIdList ids;
            volume->getVolumeId(static_cast<VolumeIdKind>(kind), ids);
            for (const std::u16string& text : ids) {
                if (ExtLib::ucs2ToUpperCopy(text) != wanted) {
                    continue;
                }
                if (found) {
                    return nullptr;
                }
                found = volume;
            }
        }
    }
    return found;
}

const PartitionNodePtr& VolumeManager::getVolume(std::size_t index) const
{
    Core::TraceScope scope(kClass, "getVolume");
    return volumes_[index];
}

bool VolumeManager::notifyVolumeCreated(const PartitionNodePtr& volume)
{
    volumes_.push_back(volume);
    assignDiskIds(volume);
    return true;
}

bool VolumeManager::prepareForVolumeDelete(const PartitionNodePtr& volume, bool)
{
    auto found = std::find(volumes_.begin(), volumes_.end(), volume);
    if (found == volumes_.end()) {
        return false;
    }
    volumes_.erase(found);
    assignDiskIds(volume);
    return true;
}

bool VolumeManager::notifyOsLayoutUpdated(const std::vector<PartitionNodePtr>& volumes)
{
    if (nativeVolumeManager_ == nullptr) {
        return true;
    }
    const auto wanted = static_cast<std::size_t>(std::count_if(volumes.begin(), volumes.end(), [](const auto& node) {
        return node != nullptr && isVolumeRole(node->getRole());
    }));
    if (wanted == 0) {
        return true;
    }
    Utilities::Stopwatch watch;
    UniversalVolumeSet set;
    for (;;) {
        set = getUniversalVolumeSet(volumes, *nativeVolumeManager_);
        // A system that mounts no new partitions shows no more than it has.
        if (pairedCount(set) == wanted || !nativeVolumeManager_->mountsNewPartitions() ||
            watch.hasElapsed(kOsLayoutWaitMs)) {
            break;
        }
        Hal::sleepMilliseconds(100);
    }
    universalVolumeSetUnifier(set);
    return true;
}

} // namespace Tovra::Disk
