#include "Disk/VolumeManager/NativeVolumeManager.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Utilities/ConfigurationServer.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {
constexpr const char* kClass = "NativeVolumeManager";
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

} // namespace Tovra::Disk
