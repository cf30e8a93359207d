#include "Disk/VolumeContainer/VolumeContainerBios.h"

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

#include <algorithm>
#include <map>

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

    bool
    handlePartitionNodeBiosPartitionContainerAuxiliaryPre(PartitionNodeBiosPartitionContainerAuxiliary& aux) override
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

} // namespace

VolumeContainerBios::VolumeContainerBios(VolumeEventManager& events, const PartitionNodePtr& root)
    : VolumeContainerDisk(events, root)
{
    Core::TraceScope scope(kClassName, "ctor");
    setVolumesIds();
}

VolumeContainerBios::~VolumeContainerBios() = default;

std::uint32_t VolumeContainerBios::getContainerPropertySetId() const
{
    return PID_BIOS_CONTAINER_PS;
}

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
        requireVolumeContainer(made != nullptr && made->getChildCount() > 1, "container", TOVRA_HERE);
        const PartitionNodePtr data = made->getChild(1);
        container = data.get();
        start -= data->getStart();
    }
    const PartitionNodePtr node =
        container->addChild(start, chosen.size, static_cast<PartitionNodeRole>(p.getRole()),
                            static_cast<PartitionNodeFormat>(p.getFormat()), q.isSlotNumberAvailable(),
                            q.isSlotNumberAvailable() ? q.getSlotNumber() : 0);
    requireVolumeContainer(node != nullptr, "child", TOVRA_HERE);
    applyVolumeProperties(node, resolved);
    if (p.getNotifyOs() && updateNativeDiskLayout(false) && node->getRole() != PartitionNodeRole::VolumeContainer) {
        notifyOsLayoutUpdated({node});
    }
    return node;
}

namespace {

// One placed volume or gap of a batch layout, in cylinders.
struct LayoutRecord {
    bool isGap = false;
    std::size_t index = 0;
    bool isContainer = false;
    bool isLogical = false;
    std::int64_t start = 0;
    std::int64_t size = 0;
    bool trackIn = false;
    std::int64_t minimum = 0;
};

// The records before and at i give up amount cylinders, latest first.
bool makeRoom(std::vector<LayoutRecord>& records, std::size_t i, std::int64_t amount)
{
    if (records.empty() || i >= records.size()) {
        return false;
    }
    LayoutRecord& r = records[i];
    const std::int64_t spare = r.size - r.minimum;
    if (spare >= amount) {
        r.size -= amount;
        if (r.size == 0) {
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return true;
    }
    if (i == 0) {
        return false;
    }
    const std::int64_t rest = amount - spare;
    r.size = r.minimum;
    const std::size_t before = records.size();
    if (!makeRoom(records, i - 1, rest)) {
        return false;
    }
    // Records the earlier ones dropped move this one down the list too.
    const std::size_t at = i - (before - records.size());
    records[at].start -= rest;
    if (records[at].size == 0) {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return true;
}

// A value of the set's single extent when it carries it, else of the volume.
bool singleExtentValue(const VolumeProperties& p, bool (VolumeProperties::*available)(std::uint64_t) const,
                       std::uint64_t (VolumeProperties::*get)(std::uint64_t) const, std::uint64_t& value)
{
    if (p.numberOfExtents() == 1 && (p.*available)(0)) {
        value = (p.*get)(0);
        return true;
    }
    return false;
}

bool hasAnySize(const VolumeProperties& p)
{
    if (p.isMinimumSizeAvailable() || p.isMaximumSizeAvailable() || p.isPreferredSizeAvailable()) {
        return true;
    }
    for (std::uint64_t i = 0; i < p.numberOfExtents(); ++i) {
        if (p.isExtentMinimumSizeAvailable(i) || p.isExtentMaximumSizeAvailable(i) ||
            p.isExtentPreferredSizeAvailable(i)) {
            return true;
        }
    }
    return false;
}

} // namespace

VolumeList VolumeContainerBios::doCreateVolumes(const PropertySetList& sets)
{
    Core::TraceScope scope(kClassName, "doCreateVolumes");
    PropertySetList copy = sets;
    VolumeList result(sets.size());
    std::vector<std::size_t> order(sets.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    const auto biosType = [&copy](std::size_t i) { return VolumePropertiesBios(copy[i]).getVolumeType(); };
    const VolumeProperties first = copy.empty() ? VolumeProperties() : VolumeProperties(copy.front());
    std::uint64_t ignored = 0;
    const bool startsGiven = !copy.empty() && (first.isStartAvailable() ||
                                               singleExtentValue(first, &VolumeProperties::isExtentStartAvailable,
                                                                 &VolumeProperties::getExtentStart, ignored));
    if (!copy.empty() && !startsGiven) {
        const bool preferredStarts = first.isPreferredStartAvailable() ||
                                     singleExtentValue(first, &VolumeProperties::isExtentPreferredStartAvailable,
                                                       &VolumeProperties::getExtentPreferredStart, ignored);
        const auto preferredStart = [&copy](std::size_t i) {
            const VolumeProperties p(copy[i]);
            std::uint64_t value = p.getPreferredStart();
            singleExtentValue(p, &VolumeProperties::isExtentPreferredStartAvailable,
                              &VolumeProperties::getExtentPreferredStart, value);
            return static_cast<std::int64_t>(value);
        };
        if (preferredStarts) {
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return preferredStart(a) < preferredStart(b); });
        } else {
            const auto rank = [&](std::size_t i) {
                const std::uint32_t t = biosType(i);
                return t == 1 ? 0 : (t == 2 ? 1 : 2);
            };
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
        }

        // Cylinders of the disk.
        std::uint64_t cylinders = 0;
        std::uint64_t heads = 0;
        std::uint64_t sectors = 0;
        const std::shared_ptr<BlockDevice> device = getRoot()->getBlockDevice();
        device->getChsGeometry(cylinders, heads, sectors);
        const auto T = static_cast<std::int64_t>(std::max<std::uint64_t>(sectors, 1));
        const std::int64_t C = static_cast<std::int64_t>(std::max<std::uint64_t>(heads, 1)) * T;
        const auto bpb = static_cast<std::int64_t>(getBytesPerBlock());
        const auto S = static_cast<std::int64_t>(getDataAreaStart());
        const std::int64_t K = static_cast<std::int64_t>(device->getBlockCount()) / C;

        std::vector<LayoutRecord> records;
        std::int64_t next = 0;
        for (std::size_t index : order) {
            const VolumeProperties p(copy[index]);
            LayoutRecord r;
            r.index = index;
            r.isLogical = biosType(index) == 2;
            r.isContainer = p.isRoleAvailable() && isVolumeContainerRole(static_cast<PartitionNodeRole>(p.getRole()));
            bool sizeFixed = false;
            if (!records.empty() && records.back().isContainer && !records.back().isGap && r.isLogical) {
                r.start = records.back().start;
                r.trackIn = true;
                if (records.back().isLogical) {
                    r.size = records.back().size;
                    sizeFixed = true;
                }
            } else {
                r.start = preferredStarts ? (preferredStart(index) / bpb + S) / C : next;
                r.trackIn = r.isLogical && !r.isContainer;
                if (r.start == 0) {
                    if (r.isContainer) {
                        r.start = 1;
                    } else {
                        r.trackIn = true;
                    }
                }
                if (next < r.start) {
                    LayoutRecord gap;
                    gap.isGap = true;
                    gap.start = next;
                    gap.size = r.start - next;
                    records.push_back(gap);
                } else {
                    r.start = std::max(r.start, next);
                }
            }
            std::uint64_t value = 0;
            std::int64_t minimum = T;
            if (singleExtentValue(p, &VolumeProperties::isExtentMinimumSizeAvailable,
                                  &VolumeProperties::getExtentMinimumSize, value)) {
                minimum = static_cast<std::int64_t>(value) / bpb;
            } else if (p.isMinimumSizeAvailable()) {
                minimum = static_cast<std::int64_t>(p.getMinimumSize()) / bpb;
            }
            minimum += r.trackIn ? T : 0;
            r.minimum = (minimum + C - 1) / C;
            if (!sizeFixed) {
                std::int64_t preferred = 0;
                if (singleExtentValue(p, &VolumeProperties::isExtentPreferredSizeAvailable,
                                      &VolumeProperties::getExtentPreferredSize, value)) {
                    preferred = static_cast<std::int64_t>(value) / bpb;
                } else if (p.isPreferredSizeAvailable()) {
                    preferred = static_cast<std::int64_t>(p.getPreferredSize()) / bpb;
                }
                preferred += r.trackIn ? T : 0;
                r.size = std::max((preferred + C / 2) / C, r.minimum);
            }
            if (r.start + r.size > K) {
                const std::int64_t overflow = r.start + r.size - K;
                if (r.size - r.minimum >= overflow) {
                    r.size -= overflow;
                } else {
                    requireVolumeContainer(!records.empty() &&
                                               makeRoom(records, records.size() - 1, overflow - (r.size - r.minimum)),
                                           "false", TOVRA_HERE);
                    r.size = r.minimum;
                    r.start = K - r.minimum;
                }
            }
            records.push_back(r);
            if (!r.isContainer && r.start + r.size > next) {
                next = r.start + r.size;
            }
        }

        for (const LayoutRecord& r : records) {
            if (r.isGap) {
                continue;
            }
            VolumeProperties p(copy[r.index]);
            const std::int64_t track = r.trackIn ? T : 0;
            const auto start = static_cast<std::uint64_t>((C * r.start + track - S) * bpb);
            const auto size = static_cast<std::uint64_t>((C * r.size - track) * bpb);
            p.setPreferredStart(start);
            p.setPreferredSize(size);
            if (p.numberOfExtents() == 1) {
                if (p.isExtentPreferredStartAvailable(0)) {
                    p.setExtentPreferredStart(0, start);
                }
                if (p.isExtentPreferredSizeAvailable(0)) {
                    p.setExtentPreferredSize(0, size);
                }
            }
            p.write(copy[r.index]);
        }
    }

    // Create; an extended partition brings its chain along, each member into
    // the boot record that replaced its old one.
    std::map<std::int64_t, std::int64_t> records;
    std::vector<std::size_t> left = order;
    const auto take = [&](std::size_t position) {
        const std::size_t index = left[position];
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(position));
        return index;
    };
    const auto createMapped = [&](std::size_t index) {
        PropertySet set = copy[index];
        VolumePropertiesBios bios(set);
        if (bios.isParentBootRecordSectorAvailable()) {
            const auto known = records.find(bios.getParentBootRecordSector());
            if (known != records.end()) {
                bios.setParentBootRecordSector(known->second);
                bios.write(set);
            }
        }
        result[index] = doCreateVolume(set);
        return result[index];
    };
    while (!left.empty()) {
        const std::size_t index = take(0);
        VolumePropertiesBios x(copy[index]);
        bool removed = false;
        if (x.isParentBootRecordSectorAvailable()) {
            x.setParentBootRecordSectorUnavailable();
            removed = true;
        }
        if (x.getVolumeType() == 2 && x.isSlotNumberAvailable()) {
            x.setSlotNumberUnavailable();
            removed = true;
        }
        PropertySet set = copy[index];
        if (removed) {
            x.write(set);
        }
        result[index] = doCreateVolume(set);
        if (x.getVolumeType() != 1 || !x.isBootRecordSectorAvailable()) {
            continue;
        }
        records[x.getBootRecordSector()] =
            VolumePropertiesBios(createVolumePropertySet(result[index])).getBootRecordSector();
        std::int64_t current = x.getBootRecordSector();
        while (!left.empty()) {
            for (std::size_t i = 0; i < left.size(); ++i) {
                const VolumePropertiesBios b(copy[left[i]]);
                if (b.getVolumeType() == 2 && !b.isBootRecordSectorAvailable() &&
                    b.isParentBootRecordSectorAvailable() && b.getParentBootRecordSector() == current) {
                    createMapped(take(i));
                    break;
                }
            }
            bool linked = false;
            for (std::size_t i = 0; i < left.size(); ++i) {
                const VolumePropertiesBios b(copy[left[i]]);
                if (b.getVolumeType() != 2 || !b.isBootRecordSectorAvailable() ||
                    !b.isParentBootRecordSectorAvailable() || b.getParentBootRecordSector() != current ||
                    !hasAnySize(VolumeProperties(copy[left[i]]))) {
                    continue;
                }
                const std::int64_t old = b.getBootRecordSector();
                const PartitionNodePtr link = createMapped(take(i));
                records[old] = VolumePropertiesBios(createVolumePropertySet(link)).getBootRecordSector();
                current = old;
                linked = true;
                break;
            }
            if (!linked) {
                break;
            }
        }
    }
    return result;
}

} // namespace Tovra::Disk
