#include "Disk/VolumeEvents/VolumeEventManager.h"

#include "Core/Trace.h"

#include <algorithm>

namespace Tovra::Disk {

using Utilities::PropertySet;
using VolumePtr = std::shared_ptr<PartitionNode>;

VolumeEventManagerObserver::VolumeEventManagerObserver(VolumeEventManager& events) : mEvents(&events)
{
    mEvents->registerObserver(this);
}

VolumeEventManagerObserver::VolumeEventManagerObserver(const VolumeEventManagerObserver& other)
    : mEvents(other.mEvents)
{
}

VolumeEventManagerObserver::~VolumeEventManagerObserver()
{
    mEvents->unregisterObserver(this);
}

bool VolumeEventManagerObserver::notifyVolumeCreated(const VolumePtr&) { return true; }
bool VolumeEventManagerObserver::prepareForVolumeUpdate(const VolumePtr&, const PropertySet&,
                                                        std::vector<PropertySet>&)
{
    return true;
}
bool VolumeEventManagerObserver::notifyVolumeUpdated(const VolumePtr&, const PropertySet&, const PropertySet&)
{
    return true;
}
bool VolumeEventManagerObserver::notifyVolumeUpdated(const VolumePtr&, bool) { return true; }
bool VolumeEventManagerObserver::prepareForVolumeDelete(const VolumePtr&, bool) { return true; }
bool VolumeEventManagerObserver::notifyOsLayoutUpdated(const std::vector<VolumePtr>&) { return true; }

VolumeEventManager::VolumeEventManager()
{
    Core::TraceScope scope("VolumeEventManager", "ctor");
}

VolumeEventManager::~VolumeEventManager()
{
    Core::TraceScope scope("VolumeEventManager", "dtor");
}

void VolumeEventManager::registerObserver(VolumeEventManagerObserver* observer)
{
    mObservers.push_back(observer);
}

void VolumeEventManager::unregisterObserver(VolumeEventManagerObserver* observer)
{
    const auto it = std::find(mObservers.begin(), mObservers.end(), observer);
    if (it != mObservers.end()) {
        mObservers.erase(it);
    }
}

template <typename Call>
bool VolumeEventManager::untilRefused(Call call)
{
    // By index: an observer registered while the others are told is told too.
    for (std::size_t i = 0; i < mObservers.size(); ++i) {
        if (!call(*mObservers[i])) {
            return false;
        }
    }
    return true;
}

bool VolumeEventManager::notifyVolumeCreated(const VolumePtr& volume)
{
    return untilRefused([&](VolumeEventManagerObserver& o) { return o.notifyVolumeCreated(volume); });
}

bool VolumeEventManager::prepareForVolumeUpdate(const VolumePtr& volume, const PropertySet& newSet,
                                                std::vector<PropertySet>& constraints)
{
    return untilRefused(
        [&](VolumeEventManagerObserver& o) { return o.prepareForVolumeUpdate(volume, newSet, constraints); });
}

bool VolumeEventManager::notifyVolumeUpdated(const VolumePtr& volume, const PropertySet& oldSet,
                                             const PropertySet& newSet)
{
    return untilRefused([&](VolumeEventManagerObserver& o) { return o.notifyVolumeUpdated(volume, oldSet, newSet); });
}

bool VolumeEventManager::notifyVolumeUpdated(const VolumePtr& volume, bool descriptionChanged)
{
    return untilRefused([&](VolumeEventManagerObserver& o) { return o.notifyVolumeUpdated(volume, descriptionChanged); });
}

bool VolumeEventManager::prepareForVolumeDelete(const VolumePtr& volume, bool flag)
{
    bool all = true;
    for (std::size_t i = 0; i < mObservers.size(); ++i) {
        all = mObservers[i]->prepareForVolumeDelete(volume, flag) && all;
    }
    return all;
}

bool VolumeEventManager::notifyOsLayoutUpdated(const std::vector<VolumePtr>& volumes)
{
    return untilRefused([&](VolumeEventManagerObserver& o) { return o.notifyOsLayoutUpdated(volumes); });
}

} // namespace Tovra::Disk
