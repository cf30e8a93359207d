#include "Disk/VolumeContainer/VolumeContainerBios.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartition.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerAuxiliary.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"
#include "Disk/TreeHelpers/TreeHelpers.h"
#include "Disk/VolumeContainer/FindFreeSpaceBiosVisitor.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"

namespace Tovra::Disk {

using Utilities::PropertySet;

namespace {

constexpr const char* kClassName = "VolumeContainerBios";

class FindMatchingNodesBiosVisitor : public PartitionNodeVisitor {
public:
    FindMatchingNodesBiosVisitor(const PropertySet& wanted, std::uint64_t diskStart, std::uint64_t dataStart,
                                 std::u16string containerId)
        : mWanted(wanted), mWantedBios(wanted), mDiskStart(diskStart), mDataStart(dataStart),
          mContainerId(std::move(containerId))
    {
    }

    bool handlePartitionNodePre(PartitionNode& container) override
    {
        handlePartitionNode(container);
        mSaved.push_back(mCurrent);
        mCurrent = Context{&container, 0, false};
        return true;
    }

    bool handlePartitionNodeBiosPartitionContainerAuxiliaryPre(PartitionNodeBiosPartitionContainerAuxiliary& aux) override
    {
        handlePartitionNodePre(static_cast<PartitionNode&>(aux));
        mCurrent.insideAuxiliary = true;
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
        matchNode(node);
        ++mCurrent.index;
    }

    const std::vector<PartitionReference>& getFound() const noexcept { return mFound; }

private:
    struct Context {
        PartitionNode* parent = nullptr;
        std::uint64_t index = 0;
        bool insideAuxiliary = false;
    };

    void matchNode(PartitionNode& node)
    {
        const std::shared_ptr<BlockDevice> device = node.getBlockDevice();
        const std::uint64_t bpb = device->getBytesPerBlock();
        const VolumeExtent extent{mContainerId, bpb * (device->getAbsoluteLba(0) - mDataStart),
                                  bpb * device->getBlockCount()};
        const PartitionNodeRole role = node.getRole();
        const VolumeProperties real(node, {extent}, isVolumeRole(role), isVolumeContainerRole(role));
        const VolumePropertiesBios realBios(node, mDiskStart);
        if (!mWanted.matchRealVolume(real) || !mWantedBios.matchRealVolume(realBios)) {
            return;
        }
        PartitionReference found{mCurrent.parent, mCurrent.index};
        if (mCurrent.insideAuxiliary && mSaved.size() >= 2) {
            const Context& chain = mSaved[mSaved.size() - 2];
            found.linkParent = chain.parent;
            found.linkChildIndex = chain.index - 1;
        }
        mFound.push_back(found);
    }

    VolumeProperties mWanted;
    VolumePropertiesBios mWantedBios;
    std::uint64_t mDiskStart;
    std::uint64_t mDataStart;
    std::u16string mContainerId;
    std::vector<PartitionReference> mFound;
    Context mCurrent;
    std::vector<Context> mSaved;
};

class GetAllPropertySets : public PartitionNodeVisitor {
public:
    explicit GetAllPropertySets(VolumeContainerBios& container) : mContainer(container) {}

    void handlePartitionNodeBiosPartition(PartitionNodeBiosPartition& partition) override
    {
        if (!partition.isContainer()) {
            mSets.push_back(mContainer.describe(partition));
        }
    }

    bool handlePartitionNodeBiosPartitionPre(PartitionNodeBiosPartition& partition) override
    {
        if (partition.getBootRecord() != nullptr) {
            mSets.push_back(mContainer.describe(partition));
        }
        return true;
    }

    PropertySetList takeSets() { return std::move(mSets); }

private:
    VolumeContainerBios& mContainer;
    PropertySetList mSets;
};

class SetSystemIdVisitor : public PartitionNodeVisitor {
public:
    explicit SetSystemIdVisitor(std::uint8_t systemId) : mSystemId(systemId) {}

    bool handlePartitionNodePre(PartitionNode&) override { return false; }
    bool handlePartitionNodeBiosPartitionPre(PartitionNodeBiosPartition& partition) override
    {
        partition.setSystemId(mSystemId);
        return false;
    }
    void handlePartitionNodeBiosPartition(PartitionNodeBiosPartition& partition) override
    {
        partition.setSystemId(mSystemId);
    }

private:
    std::uint8_t mSystemId;
};

void require(bool condition, const char* expression, const Core::SourceLocation& where)
{
    if (!condition) {
        Core::assertionFailed(where.file, where.line, expression);
        throw Core::XAssert(where, expression);
    }
}

} // namespace

VolumeContainerBios::VolumeContainerBios(VolumeEventManager& events, const PartitionNodePtr& root)
    : VolumeContainerDisk(events, root)
{
    Core::TraceScope scope(kClassName, "ctor");
    setVolumesIds();
}

VolumeContainerBios::~VolumeContainerBios() = default;

std::uint32_t VolumeContainerBios::getContainerPropertySetId() const { return PID_BIOS_CONTAINER_PS; }

PropertySet VolumeContainerBios::describe(const PartitionNode& node)
{
    const std::shared_ptr<BlockDevice> device = node.getBlockDevice();
    const std::uint64_t bpb = device->getBytesPerBlock();
    const VolumeExtent extent{getVolumeContainerId(), bpb * (device->getAbsoluteLba(0) - getDataAreaStart()),
                              bpb * device->getBlockCount()};
    const PartitionNodeRole role = node.getRole();
    PropertySet set;
    VolumeProperties(node, {extent}, isVolumeRole(role), isVolumeContainerRole(role)).write(set);
    VolumePropertiesBios(node, getRootStart()).write(set);
    return set;
}

PropertySet VolumeContainerBios::createVolumePropertySet(const PartitionNodePtr& volume)
{
    Core::TraceScope scope(kClassName, "createVolumePropertySet");
    return volume != nullptr ? describe(*volume) : PropertySet();
}

PropertySetList VolumeContainerBios::createAllVolumePropertySets()
{
    Core::TraceScope scope(kClassName, "createAllVolumePropertySets");
    GetAllPropertySets visitor(*this);
    getRoot()->accept(visitor);
    return visitor.takeSets();
}

void VolumeContainerBios::removeUnrequiredVolumeProperties(PropertySet& set)
{
    Core::TraceScope scope(kClassName, "removeUnrequiredVolumeProperties");
    VolumePropertiesBios bios(set);
    bios.setSlotNumberUnavailable();
    bios.setParentBootRecordSectorUnavailable();
    bios.write(set);
}

std::vector<PartitionReference> VolumeContainerBios::findMatchingNodes(const PartitionNodePtr& dataArea,
                                                                       const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "findMatchingNodes");
    if (dataArea == nullptr) {
        return {};
    }
    FindMatchingNodesBiosVisitor visitor(set, getRootStart(), getDataAreaStart(), getVolumeContainerId());
    dataArea->accept(visitor);
    return visitor.getFound();
}

PartitionNodePtr VolumeContainerBios::doFindVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "doFindVolume");
    return findOnlyMatch(set);
}

bool VolumeContainerBios::findPartitionNode(const PropertySet& set, std::unique_ptr<PartitionReference>* out)
{
    Core::TraceScope scope(kClassName, "findPartitionNode");
    return findOnlyReference(set, out);
}

void VolumeContainerBios::applyVolumeProperties(const PartitionNodePtr& volume, const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "applyVolumeProperties");
    VolumeContainer::applyVolumeProperties(volume, set);
    const VolumePropertiesBios bios(set);
    if (volume != nullptr && bios.isSystemIdAvailable()) {
        SetSystemIdVisitor visitor(bios.getSystemId());
        volume->accept(visitor);
    }
}

void VolumeContainerBios::doDeleteVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "doDeleteVolume");
    const std::vector<PartitionReference> found = findMatches(set);
    if (found.empty()) {
        throwVolumeContainerError(TOVRA_HERE, NO_MATCHING_VOLUME_FOUND_TO_DELETE_VOLUME);
    }
    if (found.size() > 1) {
        throwVolumeContainerError(TOVRA_HERE, MULTIPLE_VOLUMES_FOUND_TO_DELETE_VOLUME);
    }
    const PartitionReference& match = found.front();
    const PartitionNodePtr node = match.parent->getChild(match.childIndex);
    // A partition that stays on the disk is an error, never a deletion.
    if (node->isContainer() && !deleteAllContainerChildren(node, true)) {
        throwVolumeContainerError(TOVRA_HERE, VOLUME_DELETION_REFUSED);
    }
    if (!match.parent->deleteChild(match.childIndex)) {
        throwVolumeContainerError(TOVRA_HERE, VOLUME_DELETION_REFUSED);
    }
    if (match.linkParent != nullptr) {
        match.linkParent->deleteChild(match.linkChildIndex);
    }
    if (VolumeProperties(set).getNotifyOs()) {
        updateNativeDiskLayout(false);
    }
}

PartitionNodePtr VolumeContainerBios::doCreateVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "doCreateVolume");
    const VolumeList extents = getExtents();
    VolumeProperties p(set);
    VolumePropertiesBios q(set);
    const std::shared_ptr<BlockDevice> device = getRoot()->getBlockDevice();
    std::uint64_t cylinders = 0;
    std::uint64_t heads = 0;
    std::uint64_t sectors = 0;
    device->getChsGeometry(cylinders, heads, sectors);
    const auto track = static_cast<std::int64_t>(std::max<std::uint64_t>(sectors, 1));
    const auto cylinder = static_cast<std::int64_t>(std::max<std::uint64_t>(heads, 1)) * track;
    const std::uint64_t bpb = getBytesPerBlock();
    resolveVolumeProperties(p, bpb * static_cast<std::uint64_t>(track));
    if (q.isParentBootRecordSectorAvailable()) {
        q.setParentBootRecordSector(q.getParentBootRecordSector() + static_cast<std::int64_t>(getRootStart()));
    }
    PropertySet resolved;
    p.write(resolved);
    q.write(resolved);

    FindFreeSpaceBiosVisitor visitor(track, cylinder, resolved, static_cast<std::int64_t>(bpb));
    if (!extents.empty()) {
        extents.front()->accept(visitor);
    }
    FreeSpaceCandidate chosen;
    if (!visitor.selectFreeSpace(0, visitor.getFreeSpaces(), resolved, chosen)) {
        throwVolumeContainerError(TOVRA_HERE, visitor.noFreePrimarySlot()
                                                  ? NO_FREE_PRIMARY_MBR_SLOT_AVAILABLE_TO_CREATE_VOLUME
                                                  : NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME);
    }
    if (chosen.needsAcceptance && chosen.owner != nullptr) {
        // The extended partition grows, is cut back or goes; the volume's
        // place exists only when that worked.
        const std::int64_t v = chosen.ownerOffset;
        const std::int64_t n = chosen.owner->getChild(chosen.ownerIndex)->getBlockCount();
        const PartitionNodePtr extended = chosen.owner->getChild(chosen.ownerIndex);
        bool resized = false;
        if (v >= n) {
            AllowResizeScope allow(*extended);
            resized = chosen.owner->expandChild(chosen.ownerIndex, v);
        } else if (v > 1) {
            AllowResizeScope allow(*extended);
            resized = chosen.owner->truncateChild(chosen.ownerIndex, v);
        } else {
            resized = chosen.owner->deleteChild(chosen.ownerIndex);
        }
        if (!resized) {
            throwVolumeContainerError(TOVRA_HERE, NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME);
        }
    }
    PartitionNode* container = chosen.container;
    std::int64_t start = chosen.start;
    if (chosen.needContainer) {
        const PartitionNodePtr made =
            container->addChild(chosen.newContainerStart, chosen.newContainerSize, PartitionNodeRole::VolumeContainer,
                                PartitionNodeFormat::BiosExtended, false, 0);
        require(made != nullptr && made->getChildCount() > 1, "container", TOVRA_HERE);
        const PartitionNodePtr data = made->getChild(1);
        container = data.get();
        start -= data->getStart();
    }
    const PartitionNodePtr node =
        container->addChild(start, chosen.size, static_cast<PartitionNodeRole>(p.getRole()),
                            static_cast<PartitionNodeFormat>(p.getFormat()), q.isSlotNumberAvailable(),
                            q.isSlotNumberAvailable() ? q.getSlotNumber() : 0);
    require(node != nullptr, "child", TOVRA_HERE);
    applyVolumeProperties(node, resolved);
    if (p.getNotifyOs() && updateNativeDiskLayout(false) && node->getRole() != PartitionNodeRole::VolumeContainer) {
        notifyOsLayoutUpdated({node});
    }
    return node;
}

VolumeList VolumeContainerBios::doCreateVolumes(const PropertySetList& sets)
{
    Core::TraceScope scope(kClassName, "doCreateVolumes");
    return VolumeContainerDisk::doCreateVolumes(sets);
}

} // namespace Tovra::Disk
