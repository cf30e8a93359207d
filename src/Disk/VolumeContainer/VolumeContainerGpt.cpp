#include "Disk/VolumeContainer/VolumeContainerGpt.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptMetadata.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartition.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"
#include "Disk/TreeHelpers/FindFreeSpaceVisitor.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"

namespace Tovra::Disk {

using Utilities::PropertySet;

namespace {

constexpr const char* kClassName = "VolumeContainerGpt";

class FindMatchingNodesGptVisitor : public PartitionNodeVisitor {
public:
    FindMatchingNodesGptVisitor(const PropertySet& wanted, std::u16string containerId, std::uint64_t bytesPerBlock)
        : mWanted(wanted), mContainerId(std::move(containerId)), mBytesPerBlock(bytesPerBlock)
    {
    }

    bool handlePartitionNodePre(PartitionNode& container) override
    {
        std::int64_t offset = 0;
        if (mCurrent.parent != nullptr) {
            offset = mCurrent.offset + container.getStart();
            handlePartitionNode(container);
        }
        mSaved.push_back(mCurrent);
        mCurrent = Context{&container, 0, offset};
        return true;
    }

    void handlePartitionNodePost(PartitionNode&) override
    {
        mCurrent = mSaved.back();
        mSaved.pop_back();
    }

    void handlePartitionNode(PartitionNode& node) override
    {
        if (mCurrent.parent == nullptr) {
            return;
        }
        const VolumeExtent extent{mContainerId,
                                  mBytesPerBlock * static_cast<std::uint64_t>(node.getStart() + mCurrent.offset),
                                  mBytesPerBlock * static_cast<std::uint64_t>(node.getBlockCount())};
        const VolumeProperties real(node, {extent}, true, false);
        if (mWanted.matchRealVolume(real)) {
            mFound.push_back(PartitionReference{mCurrent.parent, mCurrent.index});
        }
        ++mCurrent.index;
    }

    const std::vector<PartitionReference>& getFound() const noexcept { return mFound; }

private:
    struct Context {
        PartitionNode* parent = nullptr;
        std::uint64_t index = 0;
        std::int64_t offset = 0;
    };

    VolumeProperties mWanted;
    std::u16string mContainerId;
    std::uint64_t mBytesPerBlock;
    std::vector<PartitionReference> mFound;
    Context mCurrent;
    std::vector<Context> mSaved;
};

class GetAllGptPropertySets : public PartitionNodeVisitor {
public:
    explicit GetAllGptPropertySets(VolumeContainerGpt& container) : mContainer(container) {}

    void handlePartitionNodeGptPartition(PartitionNodeGptPartition& partition) override
    {
        mSets.push_back(mContainer.rawCreateVolumePropertySet(partition));
    }

    PropertySetList takeSets() { return std::move(mSets); }

private:
    VolumeContainerGpt& mContainer;
    PropertySetList mSets;
};

} // namespace

VolumeContainerGpt::VolumeContainerGpt(VolumeEventManager& events, const PartitionNodePtr& root)
    : VolumeContainerDisk(events, root)
{
    Core::TraceScope scope(kClassName, "ctor");
    setVolumesIds();
}

VolumeContainerGpt::~VolumeContainerGpt() = default;

std::uint32_t VolumeContainerGpt::getContainerPropertySetId() const
{
    return PID_GPT_CONTAINER_PS;
}

PropertySet VolumeContainerGpt::rawCreateVolumePropertySet(const PartitionNode& volume)
{
    Core::TraceScope scope(kClassName, "rawCreateVolumePropertySet");
    PropertySet set;
    const std::shared_ptr<BlockDevice> device = volume.getBlockDevice();
    const std::uint64_t bpb = device->getBytesPerBlock();
    const VolumeExtent extent{getVolumeContainerId(), bpb * (device->getAbsoluteLba(0) - getDataAreaStart()),
                              bpb * device->getBlockCount()};
    VolumeProperties(volume, {extent}, true, false).write(set);
    VolumePropertiesGpt(volume).write(set);
    return set;
}

PropertySet VolumeContainerGpt::createVolumePropertySet(const PartitionNodePtr& volume)
{
    Core::TraceScope scope(kClassName, "createVolumePropertySet");
    return volume != nullptr ? rawCreateVolumePropertySet(*volume) : PropertySet();
}

void VolumeContainerGpt::removeUnrequiredVolumeProperties(PropertySet&) {}

PropertySetList VolumeContainerGpt::createAllVolumePropertySets()
{
    Core::TraceScope scope(kClassName, "createAllVolumePropertySets");
    GetAllGptPropertySets visitor(*this);
    getRoot()->accept(visitor);
    return visitor.takeSets();
}

std::vector<PartitionReference> VolumeContainerGpt::findMatchingNodes(const PartitionNodePtr& dataArea,
                                                                      const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "findMatchingNodes");
    if (dataArea == nullptr) {
        return {};
    }
    FindMatchingNodesGptVisitor visitor(set, getVolumeContainerId(), getBytesPerBlock());
    dataArea->accept(visitor);
    return visitor.getFound();
}

bool VolumeContainerGpt::findPartitionNode(const PropertySet& set, std::unique_ptr<PartitionReference>* out)
{
    Core::TraceScope scope(kClassName, "findPartitionNode");
    return findOnlyReference(set, out);
}

PartitionNodePtr VolumeContainerGpt::doFindVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "doFindVolume");
    return findOnlyMatch(set);
}

PartitionNodePtr VolumeContainerGpt::doCreateVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "doCreateVolume");
    const VolumeList extents = getExtents();
    VolumeProperties p(set);
    const VolumePropertiesGpt g(set);
    const std::uint64_t bpb = getBytesPerBlock();
    resolveVolumeProperties(p, bpb);
    PropertySet resolved;
    p.write(resolved);
    g.write(resolved);

    FindFreeSpaceVisitor visitor(0, resolved, static_cast<std::int64_t>(bpb));
    if (!extents.empty()) {
        extents.front()->accept(visitor);
    }
    FreeSpaceCandidate chosen;
    if (!visitor.selectFreeSpace(0, visitor.getFreeSpaces(), resolved, chosen)) {
        throwVolumeContainerError(TOVRA_HERE, NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME);
    }
    const PartitionNodePtr node =
        chosen.container->addChild(chosen.start, chosen.size, static_cast<PartitionNodeRole>(p.getRole()),
                                   static_cast<PartitionNodeFormat>(p.getFormat()), p.isSlotNumberAvailable(),
                                   p.isSlotNumberAvailable() ? p.getSlotNumber() : 0);
    requireVolumeContainer(node != nullptr, "child", TOVRA_HERE);
    applyVolumeProperties(node, resolved);

    if (auto partition = std::dynamic_pointer_cast<PartitionNodeGptPartition>(node)) {
        const auto& record = partition->getRecord();
        const std::uint64_t i = partition->getSlotIndex();
        const Utilities::UUID type = g.isTypeAvailable() ? g.getType() : record->getPartitionTypeGuid(i);
        const Utilities::UUID unique = g.isIdAvailable() ? g.getId() : record->getUniquePartitionGuid(i);
        const std::u16string name = g.isNameAvailable() ? g.getName() : partition->getName();
        const std::uint64_t attributes = g.isAttributesAvailable() ? g.getAttributes() : record->getAttributes(i);
        partition->updateGptRecord(type, unique, attributes, name);
    }
    if (p.getNotifyOs() && updateNativeDiskLayout(false)) {
        notifyOsLayoutUpdated({node});
    }
    return node;
}

void VolumeContainerGpt::doDeleteVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "doDeleteVolume");
    const std::vector<PartitionReference> found = findMatches(set);
    if (found.empty()) {
        throwVolumeContainerError(TOVRA_HERE, NO_MATCHING_VOLUME_FOUND_TO_DELETE_VOLUME);
    }
    if (found.size() > 1) {
        throwVolumeContainerError(TOVRA_HERE, MULTIPLE_VOLUMES_FOUND_TO_DELETE_VOLUME);
    }
    const bool deleted = found[0].parent->deleteChild(found[0].childIndex);
    requireVolumeContainer(deleted, "foundChildren[0].parent->deleteChild(foundChildren[0].childIndex)", TOVRA_HERE);
    if (VolumeProperties(set).getNotifyOs()) {
        updateNativeDiskLayout(false);
    }
}

} // namespace Tovra::Disk
