// The volumes of one instance of a partitioning scheme (an MBR, superdisk or
// GPT disk, a volume group): found, created, changed and deleted from volume
// descriptions, with their ids. Every change is offered to the volume event
// manager's observers.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"
#include "Utilities/Properties/PropertySet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {

class VolumeContainerManager;
class VolumeEventManager;
class VolumeProperties;

using VolumeList = std::vector<PartitionNodePtr>;
using PropertySetList = std::vector<Utilities::PropertySet>;

// The place of one partition: the child childIndex of parent; for a logical
// partition in a link of an extended chain also the link node (child
// linkChildIndex of linkParent). Plain pointers, valid while the tree stays.
struct PartitionReference {
    PartitionNode* parent = nullptr;
    std::uint64_t childIndex = 0;
    PartitionNode* linkParent = nullptr;
    std::uint64_t linkChildIndex = 0;
};

// Told once after updateVolume moved a volume's start.
class MoveVolumeCallback {
public:
    virtual bool volumeMoved(const std::u16string& containerId, const Utilities::PropertySet& oldSet,
                             const Utilities::PropertySet& newSet) = 0;

protected:
    ~MoveVolumeCallback() = default;
};

// A volume's lowest (drive user-interface number, first block) over its extents.
struct StartBlockPosition {
    std::uint32_t drive = 0;
    std::int64_t block = 0;

    bool operator<(const StartBlockPosition& other) const noexcept
    {
        return drive != other.drive ? drive < other.drive : block < other.block;
    }
};

std::u16string formatContainerId(const std::string& prefix, std::uint64_t number);
std::u16string formatVolumeId(const std::string& prefix, std::uint64_t number, std::uint64_t volume);
StartBlockPosition getStartBlockPosition(const PartitionNodePtr& volume);
// Whether an extent of the node's device lies on the drive of that user-interface number.
bool liesOnDisk(const PartitionNodePtr& node, std::int32_t disk);

class VolumeContainer {
public:
    explicit VolumeContainer(VolumeEventManager& events);
    VolumeContainer(const VolumeContainer&) = delete;
    VolumeContainer& operator=(const VolumeContainer&) = delete;
    virtual ~VolumeContainer();

    // The volumes that lie on the disk (-1: all), in the container's order.
    virtual VolumeList getVolumes(std::int32_t disk) const = 0;
    virtual PartitionNodeFormat getPartitionNodeFormat() const = 0;
    virtual Utilities::PropertySet createContainerPropertySet() = 0;
    // The nodes holding the container's data areas.
    virtual VolumeList getExtents() const = 0;
    virtual VolumeList getDisks() const = 0;
    virtual Utilities::PropertySet createVolumePropertySet(const PartitionNodePtr& volume) = 0;
    virtual void removeUnrequiredVolumeProperties(Utilities::PropertySet& set) = 0;
    virtual PropertySetList createAllVolumePropertySets() = 0;
    virtual std::u16string getVolumeContainerId() const;
    virtual void update(const Utilities::PropertySet& containerSet) = 0;
    virtual std::uint32_t getContainerPropertySetId() const = 0;
    virtual std::string getVolumeContainerIdPrefix() const;
    // True when exactly one node matches; out (when not null) then gets its place.
    virtual bool findPartitionNode(const Utilities::PropertySet& set, std::unique_ptr<PartitionReference>* out) = 0;
    virtual void applyVolumeProperties(const PartitionNodePtr& volume, const Utilities::PropertySet& set);
    virtual void resolveVolumeProperties(VolumeProperties& description, std::uint64_t defaultMinimum);
    virtual bool doUpdateVolume(const Utilities::PropertySet& oldSet, const Utilities::PropertySet& newSet,
                                const PropertySetList& constraints, Utilities::PropertySet& resolved,
                                bool& osLayoutUpdated);
    virtual PartitionNodePtr doFindVolume(const Utilities::PropertySet& set) = 0;
    virtual PartitionNodePtr doCreateVolume(const Utilities::PropertySet& set) = 0;
    virtual VolumeList doCreateVolumes(const PropertySetList& sets) = 0;
    virtual void doDeleteVolume(const Utilities::PropertySet& set) = 0;
    virtual std::int32_t getVolumeContainerNo() const;
    virtual void setVolumesIds();

    PartitionNodePtr createVolume(const Utilities::PropertySet& set);
    VolumeList createVolumes(const PropertySetList& sets);
    void delectVolume(const Utilities::PropertySet& set);
    PartitionNodePtr findVolume(const Utilities::PropertySet& set);
    bool updateVolume(const Utilities::PropertySet& oldSet, const Utilities::PropertySet& newSet,
                      MoveVolumeCallback* callback);
    std::uint64_t getVolumesCount(std::int32_t disk) const;
    PartitionNodePtr getVolume(std::int32_t disk, std::uint64_t number, bool byIndex) const;
    bool getReadOnly(std::int32_t disk, std::uint64_t number, bool& readOnly) const;
    std::int64_t getCapacity() const;
    PartitionNodePtr findVolumeOnDisk(std::int32_t disk, std::uint64_t block) const;
    bool containsDisk(std::int32_t disk) const;

    bool notifyVolumeCreated(const PartitionNodePtr& volume);
    bool notifyVolumeUpdated(const PartitionNodePtr& volume, bool descriptionChanged);
    bool notifyVolumeUpdated(const PartitionNodePtr& volume, const Utilities::PropertySet& oldSet,
                             const Utilities::PropertySet& newSet);
    bool prepareForVolumeDelete(const PartitionNodePtr& volume, bool flag);
    bool prepareForVolumeUpdate(const PartitionNodePtr& volume, const Utilities::PropertySet& newSet,
                                PropertySetList& constraints);
    bool notifyOsLayoutUpdated(const VolumeList& volumes);

    static bool startsAscending(const PartitionNodePtr& a, const PartitionNodePtr& b);
    // Position (from 0) of the volume with an extent on disk starting at
    // block, counted within its container.
    static bool getVolumeIndex(VolumeContainerManager& containers, std::int32_t disk, std::uint64_t block,
                               std::uint64_t& index);
    // The volume whose block device is named by the (upper-cased) text.
    static PartitionNodePtr getVolumeByVolumeString(VolumeContainerManager& containers, const std::u16string& text,
                                                    std::int32_t& disk, std::int64_t& index);
    // The volume's position on the disk from its disk ids (kind 6), or -1.
    static std::int64_t getVolumeIndexFromDiskIds(const PartitionNode& volume, std::int32_t disk);
    // The description with its preferred size bound by the constraints.
    static Utilities::PropertySet resolveVolumeSize(const Utilities::PropertySet& newSet,
                                                    const PropertySetList& constraints,
                                                    const Utilities::PropertySet& oldSet);

    VolumeEventManager& getVolumeEventManager() const noexcept { return *mEvents; }

private:
    VolumeEventManager* mEvents;
};

using VolumeContainerPtr = std::shared_ptr<VolumeContainer>;

} // namespace Tovra::Disk
