// The engine's volumes: every volume of the containers, paired with the
// system's own, numbered per disk (disk ids such as 1:2:), found by id text
// or position; after a layout push it waits for the system's volumes.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Disk {

class NativeVolumeManager;
class VolumeContainerManager;

class VolumeManager : public Corvane::CorvaneObject, public VolumeEventManagerObserver {
public:
    // Without a native manager the containers' volumes are taken as they are.
    VolumeManager(VolumeEventManager& events, VolumeContainerManager& containers, NativeVolumeManager* native);
    ~VolumeManager() override;

    // "VolumeManager"
    const char* getName() const override;

    // Renumbers the disk the volume lies on (one extent), else every disk.
    void assignDiskIds(const PartitionNodePtr& volume);

    // The one volume whose id of the kind is the text (case-blind), else none.
    PartitionNodePtr getVolume(const std::u16string& id, VolumeIdKind kind) const;
    // The one volume carrying the text under any kind, else none.
    PartitionNodePtr getVolume(const std::u16string& id) const;
    // index < getVolumeCount().
    const PartitionNodePtr& getVolume(std::size_t index) const;
    std::size_t getVolumeCount() const noexcept { return volumes_.size(); }

    bool notifyVolumeCreated(const PartitionNodePtr& volume) override;
    // False for a volume not held here.
    bool prepareForVolumeDelete(const PartitionNodePtr& volume, bool flag) override;
    // Waits up to 120 s for the system to show the volumes, then unifies
    // what is paired; always true.
    bool notifyOsLayoutUpdated(const std::vector<PartitionNodePtr>& volumes) override;

private:
    std::vector<PartitionNodePtr> volumes_;
    NativeVolumeManager* nativeVolumeManager_;
    VolumeEventManager* eventManager_;
};

} // namespace Tovra::Disk
