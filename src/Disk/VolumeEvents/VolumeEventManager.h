// Relays the volume containers' events to the registered observers, in
// registration order; an observer may refuse a change.
#pragma once

#include "Core/CorvaneObject.h"
#include "Utilities/Properties/PropertySet.h"

#include <memory>
#include <vector>

namespace Tovra::Disk {

class PartitionNode;
class VolumeEventManager;

// Registers with the event manager when built, unregisters when destroyed.
// The base answers true to everything.
class VolumeEventManagerObserver {
public:
    explicit VolumeEventManagerObserver(VolumeEventManager& events);
    // A copy keeps the manager but is not registered.
    VolumeEventManagerObserver(const VolumeEventManagerObserver& other);
    VolumeEventManagerObserver& operator=(const VolumeEventManagerObserver&) = delete;
    virtual ~VolumeEventManagerObserver();

    virtual bool notifyVolumeCreated(const std::shared_ptr<PartitionNode>& volume);
    // False refuses the change; constraints may be appended.
    virtual bool prepareForVolumeUpdate(const std::shared_ptr<PartitionNode>& volume,
                                        const Utilities::PropertySet& newSet,
                                        std::vector<Utilities::PropertySet>& constraints);
    // Resized or moved; false asks for a growth to be undone.
    virtual bool notifyVolumeUpdated(const std::shared_ptr<PartitionNode>& volume,
                                     const Utilities::PropertySet& oldSet, const Utilities::PropertySet& newSet);
    // Ids or description changed (true when the description did).
    virtual bool notifyVolumeUpdated(const std::shared_ptr<PartitionNode>& volume, bool descriptionChanged);
    virtual bool prepareForVolumeDelete(const std::shared_ptr<PartitionNode>& volume, bool flag);
    virtual bool notifyOsLayoutUpdated(const std::vector<std::shared_ptr<PartitionNode>>& volumes);

    VolumeEventManager& getVolumeEventManager() const noexcept { return *mEvents; }

private:
    VolumeEventManager* mEvents;
};

class VolumeEventManager : public Corvane::CorvaneObject {
public:
    VolumeEventManager();
    ~VolumeEventManager() override;

    const char* getName() const override { return "VolumeEventManager"; }

    void registerObserver(VolumeEventManagerObserver* observer);
    // Removes the first entry; an absent observer changes nothing.
    void unregisterObserver(VolumeEventManagerObserver* observer);
    std::size_t getObserverCount() const noexcept { return mObservers.size(); }

    // Each asks the observers in order and stops at the first false.
    bool notifyVolumeCreated(const std::shared_ptr<PartitionNode>& volume);
    bool prepareForVolumeUpdate(const std::shared_ptr<PartitionNode>& volume, const Utilities::PropertySet& newSet,
                                std::vector<Utilities::PropertySet>& constraints);
    bool notifyVolumeUpdated(const std::shared_ptr<PartitionNode>& volume, const Utilities::PropertySet& oldSet,
                             const Utilities::PropertySet& newSet);
    bool notifyVolumeUpdated(const std::shared_ptr<PartitionNode>& volume, bool descriptionChanged);
    // A deletion is no question: every observer is told, and the answer is
    // false when any of them answered false.
    bool prepareForVolumeDelete(const std::shared_ptr<PartitionNode>& volume, bool flag);
    bool notifyOsLayoutUpdated(const std::vector<std::shared_ptr<PartitionNode>>& volumes);

private:
    template <typename Call>
    bool untilRefused(Call call);

    std::vector<VolumeEventManagerObserver*> mObservers;
};

} // namespace Tovra::Disk
