#include "Disk/Volume/NativeVolumeManager.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceLocker.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Utilities/ConfigurationServer.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {
constexpr const char* kClass = "NativeVolumeManager";

// A volume node as a drive's back-end handles it; the handle steps reach
// only a Windows volume device.
class NativeDriveVolume : public DriveVolume {
public:
    explicit NativeDriveVolume(PartitionNodePtr node) : mNode(std::move(node)) {}

    std::shared_ptr<void> lock(bool force) override
    {
        auto locker = std::make_shared<BlockDeviceLocker>(mNode->getBlockDevice(), 2, force);
        return locker->locked ? locker : nullptr;
    }
    void unlockToTempState() override
    {
        if (BlockDeviceNtVolume* windowsVolume = windowsVolumeOf())
            windowsVolume->doUnlockToTempState();
    }
    void lockFromTempState() override
    {
        if (BlockDeviceNtVolume* windowsVolume = windowsVolumeOf())
            windowsVolume->doLockFromTempState();
    }
    void releaseHandle() override
    {
        if (BlockDeviceNtVolume* windowsVolume = windowsVolumeOf())
            windowsVolume->releaseHandle();
    }
    bool isSame(const DriveVolume& other) const override
    {
        const auto* native = dynamic_cast<const NativeDriveVolume*>(&other);
        return native != nullptr && native->mNode == mNode;
    }

private:
    BlockDeviceNtVolume* windowsVolumeOf() const
    {
        return dynamic_cast<BlockDeviceNtVolume*>(mNode->getBlockDevice().get());
    }

    PartitionNodePtr mNode;
};
}

NativeVolumeManager::NativeVolumeManager(NativeBlockDeviceManager& native) : native_(&native)
{
    Core::TraceScope scope(kClass, "ctor");
}

NativeVolumeManager::~NativeVolumeManager()
{
    Core::TraceScope scope(kClass, "dtor");
}

const char* NativeVolumeManager::getName() const
{
    return "NativeVolumeManager";
}

std::vector<PartitionNodePtr> NativeVolumeManager::getVolumes(std::int32_t kind)
{
    Core::TraceScope scope(kClass, "getVolumes");
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    if (!store.getBool("NativeVolumeManager::NoNativeVolumes", false)) {
        loadVolumes(kind);
    }
    return volumeSets_[kind].nodes;
}

void NativeVolumeManager::loadVolumes(std::int32_t kind)
{
    Core::TraceScope scope(kClass, "loadVolumes");
    BlockDeviceRefList devices = native_->getBlockDevices(kind);
    VolumeSet& set = volumeSets_[kind];
    if (devices == set.devices) {
        return;
    }
    std::vector<PartitionNodePtr> nodes;
    nodes.reserve(devices.size());
    for (const BlockDeviceRef& device : devices) {
        auto known = std::find(set.devices.begin(), set.devices.end(), device);
        if (known != set.devices.end()) {
            nodes.push_back(set.nodes[static_cast<std::size_t>(known - set.devices.begin())]);
        } else {
            nodes.push_back(std::make_shared<PartitionNodeGeneric>(device, PartitionNodeRole::Volume,
                                                                   PartitionNodeFormat::Unknown, false, false,
                                                                   false, std::string()));
        }
    }
    set.devices = std::move(devices);
    set.nodes = std::move(nodes);
}

std::vector<DriveVolumePtr> NativeVolumeManager::getDriveVolumes(std::int32_t driveNumber, bool removable)
{
    Core::TraceScope scope(kClass, "getDriveVolumes");
    std::vector<PartitionNodePtr> nodes;
    for (const PartitionNodePtr& volume : getVolumes(removable ? kRemovableVolumes : kFixedVolumes)) {
        const BlockDeviceRef device = volume ? volume->getBlockDevice() : nullptr;
        if (!device)
            continue;
        bool onThisDrive = false;
        for (const DiskExtent& extent : device->getExtents()) {
            if (extent.drive != nullptr && extent.drive->hasExternalId() &&
                extent.drive->getExternalId() == driveNumber)
                onThisDrive = true;
        }
        if (onThisDrive && std::find(nodes.begin(), nodes.end(), volume) == nodes.end())
            nodes.push_back(volume);
    }
    std::vector<DriveVolumePtr> result;
    for (const PartitionNodePtr& node : nodes)
        result.push_back(std::make_shared<NativeDriveVolume>(node));
    return result;
}

} // namespace Tovra::Disk
