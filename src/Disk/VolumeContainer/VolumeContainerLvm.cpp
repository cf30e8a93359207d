#include "Disk/VolumeContainer/VolumeContainerLvm.h"

#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/Lvm/LvmPropertyIds.h"
#include "Disk/VolumeContainer/VolumePropertiesLvm.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"

#include <algorithm>
#include <set>

namespace Tovra::Disk {

using Utilities::Property;
using Utilities::PropertyCount;
using Utilities::PropertySet;

namespace {

constexpr const char* kClassName = "VolumeContainerLvm";
constexpr std::uint64_t kSector = 512;

std::int32_t diskOf(const std::shared_ptr<BlockDevice>& device)
{
    if (device == nullptr) {
        return -1;
    }
    const std::vector<DiskExtent> extents = device->getExtents();
    return extents.empty() || extents.front().drive == nullptr ? -1 : extents.front().drive->getUserInterfaceId();
}

// The first extent at or after start, counted from pe_start.
std::uint64_t firstWholeExtent(std::int64_t start, std::uint64_t peStart, std::uint64_t extentSize)
{
    const std::uint64_t from = static_cast<std::uint64_t>(start) > peStart ? start - peStart : 0;
    return (from + extentSize - 1) / extentSize;
}

} // namespace

VolumeContainerManager& lvmVolumeContainerManager()
{
    return *Corvane::CorvaneMgr::getStaticHandle().get<VolumeContainerManager>();
}

VolumeContainerLvm::VolumeContainerLvm(VolumeEventManager& events, const LvmConfig& config,
                                       const std::vector<LvmPhysicalVolume>& physicalVolumes, std::int32_t number)
    : VolumeContainer(events), mConfig(config), mNumber(number)
{
    Core::TraceScope scope(kClassName, "constructor");
    mName = mConfig.vg().getName();
    for (const LvmPhysicalVolume& pv : physicalVolumes) {
        mPhysicalVolumes[formatLvmUuid(pv.mUuid)] = pv;
    }
    loadVolumes();
    setVolumesIds();
}

VolumeContainerLvm::~VolumeContainerLvm()
{
    Core::TraceScope scope(kClassName, "destructor");
    for (const LvmLogicalVolume& volume : mLogicalVolumes) {
        try {
            prepareForVolumeDelete(volume.getNode(), false);
        } catch (...) {
            // Destruction does not fail.
        }
    }
}

void VolumeContainerLvm::loadVolumes()
{
    Core::TraceScope scope(kClassName, "loadVolumes");
    LvmConfig::Node& volumes = mConfig.vg()["logical_volumes"];
    std::set<std::string> hidden;
    for (const LvmConfig::Node& section : volumes) {
        if (section.getKind() != LvmConfig::NodeKind::Set) {
            continue;
        }
        const std::uint64_t count = lvmNumber(section, "segment_count");
        for (std::uint64_t i = 1; i <= count && i <= section.size(); ++i) {
            const std::string name = "segment" + std::to_string(i);
            if (!section.has(name) || section[name].getKind() != LvmConfig::NodeKind::Set) {
                continue;
            }
            const LvmConfig::Node& segment = section[name];
            const std::string type = lvmText(segment, "type");
            if (type != "striped") {
                mChangeable = false;
            }
            if (type == "mirror") {
                const std::uint64_t mirrors = lvmNumber(segment, "mirror_count");
                if (segment.has("mirrors")) {
                    const LvmConfig::Node& list = segment["mirrors"];
                    for (std::uint64_t k = 0; k < mirrors && 2 * k < list.size(); ++k) {
                        hidden.insert(list[2 * k].asString());
                    }
                }
                if (segment.has("mirror_log")) {
                    hidden.insert(segment["mirror_log"].asString());
                }
            } else if (type == "snapshot") {
                hidden.insert(lvmText(segment, "cow_store"));
            }
        }
    }
    for (const LvmConfig::Node& section : volumes) {
        if (section.getKind() != LvmConfig::NodeKind::Set) {
            continue;
        }
        LvmLogicalVolume volume(*this, section);
        if (volume.getNode() != nullptr && hidden.count(section.getName()) == 0) {
            mLogicalVolumes.push_back(std::move(volume));
            continue;
        }
        // Its ranges stay used; a volume that did not load leaves the group as it is.
        if (volume.getNode() == nullptr) {
            mChangeable = false;
        }
        mHeldVolumes.push_back(std::move(volume));
    }
}

LvmPhysicalVolume* VolumeContainerLvm::findPv(const std::string& id)
{
    const auto it = mPhysicalVolumes.find(id);
    return it != mPhysicalVolumes.end() ? &it->second : nullptr;
}

VolumeList VolumeContainerLvm::getVolumes(std::int32_t disk) const
{
    Core::TraceScope scope(kClassName, "getVolumes");
    VolumeList found;
    for (const LvmLogicalVolume& volume : mLogicalVolumes) {
        if (disk == -1) {
            found.push_back(volume.getNode());
            continue;
        }
        for (const DiskExtent& extent : volume.getNode()->getBlockDevice()->getExtents()) {
            if (extent.drive != nullptr && extent.drive->getUserInterfaceId() == disk) {
                found.push_back(volume.getNode());
                break;
            }
        }
    }
    return found;
}

VolumeList VolumeContainerLvm::getDisks() const
{
    Core::TraceScope scope(kClassName, "getDisks");
    VolumeList disks;
    for (const auto& [id, pv] : mPhysicalVolumes) {
        if (pv.mDiskNode != nullptr && std::find(disks.begin(), disks.end(), pv.mDiskNode) == disks.end()) {
            disks.push_back(pv.mDiskNode);
        }
    }
    return disks;
}

VolumeList VolumeContainerLvm::getExtents() const
{
    Core::TraceScope scope(kClassName, "getExtents");
    VolumeList extents;
    for (const auto& [id, pv] : mPhysicalVolumes) {
        extents.push_back(pv.mNode);
    }
    return extents;
}

std::int64_t VolumeContainerLvm::totalSpace() const
{
    Core::TraceScope scope(kClassName, "totalSpace");
    std::int64_t total = 0;
    for (const auto& [id, pv] : mPhysicalVolumes) {
        total += static_cast<std::int64_t>(pv.mSize);
    }
    return total;
}

std::int64_t VolumeContainerLvm::freeSpace() const
{
    Core::TraceScope scope(kClassName, "freeSpace");
    std::int64_t free = 0;
    for (const auto& [id, pv] : mPhysicalVolumes) {
        free += static_cast<std::int64_t>(pv.mFreeBytes);
    }
    return free;
}

std::int64_t VolumeContainerLvm::allocatedSpace() const
{
    Core::TraceScope scope(kClassName, "allocatedSpace");
    std::int64_t used = 0;
    for (const LvmLogicalVolume& volume : mLogicalVolumes) {
        const std::shared_ptr<BlockDevice> device = volume.getNode()->getBlockDevice();
        used += static_cast<std::int64_t>(device->getBlockCount() * device->getBytesPerBlock());
    }
    for (const auto& [id, pv] : mPhysicalVolumes) {
        if (pv.mBlockDevice != nullptr) {
            used += static_cast<std::int64_t>(pv.mPeStart * pv.mBlockDevice->getBytesPerBlock());
        }
    }
    return used;
}

std::int64_t VolumeContainerLvm::largestFreeSegmentSpace() const
{
    Core::TraceScope scope(kClassName, "largestFreeSegmentSpace");
    std::int64_t largest = 0;
    for (const auto& [id, pv] : mPhysicalVolumes) {
        for (const BlockDeviceExtent& free : pv.mFreeExtents) {
            largest = std::max(largest, (free.getEnd() - free.getStart()) *
                                            static_cast<std::int64_t>(free.getBytesPerBlock()));
        }
    }
    return largest;
}

std::int64_t VolumeContainerLvm::limitToFreeSpace(std::int64_t, std::int64_t& limit) const
{
    const std::int64_t free = freeSpace() / static_cast<std::int64_t>(kSector);
    if (free < limit) {
        limit = free;
    }
    return free / 256 * 256;
}

void VolumeContainerLvm::requireChangeable() const
{
    if (!mChangeable) {
        throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
    }
}

void VolumeContainerLvm::storeMetadata()
{
    Core::TraceScope scope("VolumeContainerLvm::storeMetadata");
    if (!mChangeable) {
        return;
    }
    LvmConfig::Node& group = mConfig.vg();
    const std::uint64_t seqno = lvmNumber(group, "seqno");
    group["seqno"].setNumber(seqno + 1);
    for (const auto& [id, pv] : mPhysicalVolumes) {
        if (pv.mBlockDevice != nullptr && !pv.metadataFits(mConfig)) {
            group["seqno"].setNumber(seqno);
            throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>(
                                             "The LVM2 metadata text does not fit the metadata area"));
        }
    }
    for (auto& [id, pv] : mPhysicalVolumes) {
        if (pv.mBlockDevice != nullptr) {
            pv.storeMetadata(mConfig);
        }
    }
}

bool VolumeContainerLvm::handleDeletedNodes(const std::vector<PartitionNodePtr>& nodes)
{
    Core::TraceScope scope(kClassName, "handleDeletedNodes");
    bool removed = false;
    for (const PartitionNodePtr& node : nodes) {
        for (auto& [id, pv] : mPhysicalVolumes) {
            if (pv.mNode == node) {
                removePv(pv);
                removed = true;
                break;
            }
        }
    }
    return removed;
}

bool VolumeContainerLvm::handleDeletedPv(const PartitionNodePtr& volume, std::int32_t flag)
{
    Core::TraceScope scope(kClassName, "handleDeletedPv");
    for (auto& [id, pv] : mPhysicalVolumes) {
        if (pv.mNode == volume) {
            deletePv(pv, flag);
            return true;
        }
    }
    return false;
}

bool VolumeContainerLvm::updateNativeDiskLayout()
{
    Core::TraceScope scope(kClassName, "updateNativeDiskLayout");
    return true;
}

std::string VolumeContainerLvm::getVolumeContainerIdPrefix() const
{
    Core::TraceScope scope(kClassName, "getVolumeContainerIdPrefix");
    return "L";
}

std::uint32_t VolumeContainerLvm::getContainerPropertySetId() const
{
    return PID_LVM_CONTAINER_PS;
}

bool VolumeContainerLvm::findPartitionNode(const PropertySet&, std::unique_ptr<PartitionReference>*)
{
    Core::TraceScope scope(kClassName, "findPartitionNode");
    throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
}

void VolumeContainerLvm::update(const PropertySet&)
{
    Core::TraceScope scope(kClassName, "update");
    throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
}

void VolumeContainerLvm::removeUnrequiredVolumeProperties(PropertySet&)
{
    Core::TraceScope scope(kClassName, "removeUnrequiredVolumeProperties");
    throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
}

void VolumeContainerLvm::resolveVolumeProperties(VolumeProperties&, std::uint64_t) {}

// Creation and deletion.

std::string VolumeContainerLvm::uniqueLvName(const std::string& wanted) const
{
    Core::TraceScope scope(kClassName, "uniqueLvName");
    const LvmConfig::Node& volumes = mConfig.vg()["logical_volumes"];
    std::string candidate = wanted;
    for (int i = 0;; ++i) {
        if (!volumes.has(candidate)) {
            return candidate;
        }
        if (i > 1000) {
            throwVolumeContainerError(TOVRA_HERE, LVM_METADATA_INCONSISTENT);
        }
        candidate = wanted + "_" + std::to_string(i);
    }
}

PartitionNodePtr VolumeContainerLvm::doCreateVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "doCreateVolume");
    requireChangeable();
    VolumeProperties v(set);
    const VolumePropertiesLvm l(set);
    PropertySet out;
    LvmConfig::Node& group = mConfig.vg();
    const std::uint64_t extentSize = lvmNumber(group, "extent_size");
    if (extentSize == 0) {
        throwVolumeContainerError(TOVRA_HERE, LVM_METADATA_INCONSISTENT);
    }
    const std::uint64_t extentBytes = extentSize * kSector;
    const double total = static_cast<double>(totalSpace());
    if (!v.isMinimumSizeAvailable() && v.isMinimumSizePercentAvailable()) {
        v.setMinimumSize(static_cast<std::uint64_t>(v.getMinimumSizePercent() / 100.0 * total));
    }
    if (!v.isMaximumSizeAvailable() && v.isMaximumSizePercentAvailable()) {
        v.setMaximumSize(static_cast<std::uint64_t>(v.getMaximumSizePercent() / 100.0 * total));
    }
    if (!v.isPreferredSizeAvailable() && v.isPreferredSizePercentAvailable()) {
        v.setPreferredSize(static_cast<std::uint64_t>(v.getPreferredSizePercent() / 100.0 * total));
    }
    const std::uint64_t size = v.isMinimumSizeAvailable() ? v.getMinimumSize() : extentBytes;
    if (!v.isAllocateTypeAvailable()) {
        v.setAllocateType(0);
    }
    if (!v.isRoleAvailable()) {
        v.setRole(static_cast<std::uint32_t>(PartitionNodeRole::Volume));
    }
    if (!v.isFormatAvailable()) {
        v.setFormat(static_cast<std::uint32_t>(PartitionNodeFormat::Unknown));
    }
    v.write(out);
    l.write(out);
    const bool multi = set.contains(PID_ALLOW_MULTISEGMENT_LV) && set[PID_ALLOW_MULTISEGMENT_LV].getBool();
    const std::int32_t restriction =
        set.contains(PID_LV_DISK_RESTRICTION) ? static_cast<std::int32_t>(set[PID_LV_DISK_RESTRICTION].getUInt32()) : -1;
    const std::string name = l.getName();
    const std::string id = l.getId();
    LvmConfig::Node& volumes = group["logical_volumes"];
    if (volumes.has(name)) {
        // Names come from uniqueLvName; a clash would write into another volume.
        throwVolumeContainerError(TOVRA_HERE, LVM_METADATA_INCONSISTENT);
    }
    const std::uint64_t rounded = size - size % extentBytes;
    bool made = false;
    try {
        LvmConfig::Node& section = volumes[name];
        made = rounded != 0 && (multi ? createMultiSegmentLv(id, section, rounded)
                                      : createSingleSegmentLv(id, section, rounded, restriction));
    } catch (...) {
        mConfig.vg()["logical_volumes"].remove(name);
        throw;
    }
    if (!made) {
        // The half-written section never reaches the disk.
        mConfig.vg()["logical_volumes"].remove(name);
        throwVolumeContainerError(TOVRA_HERE, NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME);
    }
    const PartitionNodePtr node = mLogicalVolumes.back().getNode();
    try {
        storeMetadata();
    } catch (...) {
        mLogicalVolumes.back().remove(mConfig);
        mLogicalVolumes.pop_back();
        throw;
    }
    applyVolumeProperties(node, out);
    if (v.getNotifyOs() && updateNativeDiskLayout() && node->getRole() != PartitionNodeRole::VolumeContainer) {
        notifyOsLayoutUpdated({node});
    }
    return node;
}

VolumeList VolumeContainerLvm::doCreateVolumes(const PropertySetList& sets)
{
    Core::TraceScope scope(kClassName, "doCreateVolumes");
    VolumeList made;
    for (const PropertySet& set : sets) {
        made.push_back(doCreateVolume(set));
    }
    return made;
}

bool VolumeContainerLvm::createSingleSegmentLv(const std::string& id, LvmConfig::Node& section, std::uint64_t size,
                                               std::int32_t restriction)
{
    Core::TraceScope scope(kClassName, "createSingleSegmentLv");
    section["id"].setString(formatLvmUuid(id));
    section["status"].setString("READ").appendString("WRITE").appendString("VISIBLE");
    section["segment_count"].setNumber(1);
    const std::uint64_t extentSize = lvmNumber(mConfig.vg(), "extent_size");
    const std::uint64_t count = size / (extentSize * kSector);
    for (auto& [key, pv] : mPhysicalVolumes) {
        std::uint64_t extentBlocks = 0;
        if (pv.mBlockDevice == nullptr || (restriction != -1 && diskOf(pv.mNode->getBlockDevice()) != restriction) ||
            !pv.toBlocks(extentSize, extentBlocks)) {
            continue;
        }
        const std::vector<BlockDeviceExtent> candidates = pv.mFreeExtents;
        for (const BlockDeviceExtent& free : candidates) {
            const std::uint64_t first = firstWholeExtent(free.getStart(), pv.mPeStart, extentBlocks);
            const std::uint64_t start = pv.mPeStart + first * extentBlocks;
            if (start + count * extentBlocks > static_cast<std::uint64_t>(free.getEnd())) {
                continue;
            }
            const std::string pvName = mConfig.pvByUuid(key).getName();
            LvmConfig::Node& segment = section["segment1"];
            segment["start_extent"].setNumber(0);
            segment["extent_count"].setNumber(count);
            segment["type"].setString("striped");
            segment["stripe_count"].setNumber(1);
            segment["stripes"].setString(pvName).appendNumber(first);
            LvmLogicalVolume volume(*this, section);
            if (volume.getNode() != nullptr) {
                mLogicalVolumes.push_back(std::move(volume));
                return true;
            }
            volume.releaseStripes();
        }
    }
    return false;
}

bool VolumeContainerLvm::createMultiSegmentLv(const std::string& id, LvmConfig::Node& section, std::uint64_t size)
{
    Core::TraceScope scope(kClassName, "createMultiSegmentLv");
    section["id"].setString(formatLvmUuid(id));
    section["status"].setString("READ").appendString("WRITE").appendString("VISIBLE");
    section["segment_count"].setNumber(0);
    const std::uint64_t extentSize = lvmNumber(mConfig.vg(), "extent_size");
    std::uint64_t remaining = size / (extentSize * kSector);
    std::uint64_t segments = 0;
    std::uint64_t startExtent = 0;
    for (auto& [key, pv] : mPhysicalVolumes) {
        std::uint64_t extentBlocks = 0;
        if (pv.mBlockDevice == nullptr || !pv.toBlocks(extentSize, extentBlocks)) {
            continue;
        }
        for (const BlockDeviceExtent& free : pv.mFreeExtents) {
            if (remaining == 0) {
                break;
            }
            const std::uint64_t first = firstWholeExtent(free.getStart(), pv.mPeStart, extentBlocks);
            const std::uint64_t start = pv.mPeStart + first * extentBlocks;
            if (start >= static_cast<std::uint64_t>(free.getEnd())) {
                continue;
            }
            const std::uint64_t room = (free.getEnd() - start) / extentBlocks;
            const std::uint64_t count = std::min(room, remaining);
            if (count == 0) {
                continue;
            }
            ++segments;
            LvmConfig::Node& segment = section["segment" + std::to_string(segments)];
            segment["start_extent"].setNumber(startExtent);
            segment["extent_count"].setNumber(count);
            segment["type"].setString("striped");
            segment["stripe_count"].setNumber(1);
            segment["stripes"].setString(mConfig.pvByUuid(key).getName()).appendNumber(first);
            startExtent += count;
            remaining -= count;
        }
    }
    if (remaining != 0) {
        return false;
    }
    section["segment_count"].setNumber(segments);
    LvmLogicalVolume volume(*this, section);
    if (volume.getNode() == nullptr) {
        volume.releaseStripes();
        return false;
    }
    mLogicalVolumes.push_back(std::move(volume));
    return true;
}

std::vector<VolumeExtent> VolumeContainerLvm::extentsOf(const LvmLogicalVolume& volume) const
{
    std::vector<VolumeExtent> extents;
    for (const LvmLogicalVolume::Stripe& stripe : volume.getStripes()) {
        extents.push_back({ExtLib::utf8StringToUcs2(stripe.pvVolumeId), stripe.start * kSector, stripe.length * kSector});
    }
    return extents;
}

bool VolumeContainerLvm::matches(const LvmLogicalVolume& volume, const PropertySet& set) const
{
    const VolumeProperties real(*volume.getNode(), extentsOf(volume), true, false);
    const LvmConfig::Node& volumes = mConfig.vg()["logical_volumes"];
    if (!volumes.has(volume.getName())) {
        return false;
    }
    const VolumePropertiesLvm realLvm(mName, volumes[volume.getName()]);
    return VolumeProperties(set).matchRealVolume(real) && VolumePropertiesLvm(set).matchRealVolume(realLvm);
}

PartitionNodePtr VolumeContainerLvm::doFindVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "doFindVolume");
    for (const LvmLogicalVolume& volume : mLogicalVolumes) {
        if (matches(volume, set)) {
            return volume.getNode();
        }
    }
    return nullptr;
}

void VolumeContainerLvm::doDeleteVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "doDeleteVolume");
    for (auto it = mLogicalVolumes.begin(); it != mLogicalVolumes.end(); ++it) {
        if (matches(*it, set)) {
            requireChangeable();
            it->remove(mConfig);
            mLogicalVolumes.erase(it);
            storeMetadata();
            return;
        }
    }
}

PartitionNodePtr VolumeContainerLvm::createPv(const PartitionNodePtr& diskRoot, const PropertySet& properties)
{
    Core::TraceScope scope(kClassName, "createPv");
    requireChangeable();
    PropertySet set = properties;
    const VolumeContainerPtr primary = lvmVolumeContainerManager().findPrimaryContainer(diskOf(diskRoot->getBlockDevice()));
    if (primary == nullptr) {
        throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
    }
    VolumeProperties v(set);
    v.setRole(static_cast<std::uint32_t>(PartitionNodeRole::LvmPhysicalVolume));
    v.setFormat(static_cast<std::uint32_t>(PartitionNodeFormat::LvmPhysicalVolume));
    if (primary->getPartitionNodeFormat() == PartitionNodeFormat::BiosDisk) {
        set.set(Property(PID_SYSTEM_ID, std::uint8_t{0x8E}));
    } else if (primary->getPartitionNodeFormat() == PartitionNodeFormat::GptDisk) {
        set.set(Property(PID_PARTITION_TYPE, GptPartitionType::kLinuxLvm));
    }
    v.write(set);
    const PartitionNodePtr node = primary->createVolume(set);
    if (node == nullptr) {
        throwVolumeContainerError(TOVRA_HERE, NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME);
    }
    LvmPhysicalVolume pv(node, diskRoot);
    if (!pv.create(mConfig)) {
        throwVolumeContainerError(TOVRA_HERE, LVM_METADATA_INCONSISTENT);
    }
    mPhysicalVolumes[formatLvmUuid(pv.mUuid)] = pv;
    if (mPhysicalVolumes.size() > 1) {
        storeMetadata();
    }
    return node;
}

void VolumeContainerLvm::removeVolumesOn(const std::string& pvId)
{
    for (auto it = mLogicalVolumes.begin(); it != mLogicalVolumes.end();) {
        const std::vector<std::string>& ids = it->getPvIds();
        if (std::find(ids.begin(), ids.end(), pvId) != ids.end()) {
            it->remove(mConfig);
            it = mLogicalVolumes.erase(it);
        } else {
            ++it;
        }
    }
}

bool VolumeContainerLvm::deletePv(LvmPhysicalVolume& pv, std::int32_t flag)
{
    Core::TraceScope scope(kClassName, "deletePv");
    const std::string key = formatLvmUuid(pv.mUuid);
    if (flag == 1 && mChangeable) {
        pv.wipeLabel();
    }
    removeVolumesOn(key);
    pv.remove(mConfig);
    mPhysicalVolumes.erase(key);
    if (flag == 1) {
        storeMetadata();
    }
    return true;
}

bool VolumeContainerLvm::removePv(LvmPhysicalVolume& pv)
{
    Core::TraceScope scope(kClassName, "removePv");
    const std::string key = formatLvmUuid(pv.mUuid);
    removeVolumesOn(key);
    pv.remove(mConfig);
    mPhysicalVolumes.erase(key);
    storeMetadata();
    return true;
}

// Property sets.

PropertySet VolumeContainerLvm::primaryVolumeSet(const LvmPhysicalVolume& pv, bool requireBiosDisk) const
{
    if (pv.mNode == nullptr) {
        return {};
    }
    const VolumeContainerPtr primary = lvmVolumeContainerManager().findPrimaryContainer(diskOf(pv.mNode->getBlockDevice()));
    if (primary == nullptr || (requireBiosDisk && primary->getPartitionNodeFormat() != PartitionNodeFormat::BiosDisk)) {
        return {};
    }
    return primary->createVolumePropertySet(pv.mNode);
}

PropertySet VolumeContainerLvm::createVolumePropertySet(const PartitionNodePtr& volume)
{
    Core::TraceScope scope(kClassName, "createVolumePropertySet");
    PropertySet set;
    const auto it = std::find_if(mLogicalVolumes.begin(), mLogicalVolumes.end(),
                                 [&](const LvmLogicalVolume& lv) { return lv.getNode() == volume; });
    if (it == mLogicalVolumes.end()) {
        return set;
    }
    VolumeProperties(*volume, extentsOf(*it), true, false).write(set);
    bool basic = true;
    for (const std::string& id : it->getPvIds()) {
        const auto pv = mPhysicalVolumes.find(id);
        const PropertySet pvSet = pv != mPhysicalVolumes.end() ? primaryVolumeSet(pv->second, true) : PropertySet();
        if (!pvSet.contains(PID_VOLUME_TYPE) || pvSet[PID_VOLUME_TYPE].getUInt32() != 1) {
            basic = false;
            break;
        }
    }
    set.set(Property(PID_VOLUME_TYPE, std::uint32_t{basic ? 1u : 2u}));
    const LvmConfig::Node& volumes = mConfig.vg()["logical_volumes"];
    if (volumes.has(it->getName())) {
        VolumePropertiesLvm(mName, volumes[it->getName()]).write(set);
    }
    return set;
}

PropertySet VolumeContainerLvm::createContainerPropertySet()
{
    Core::TraceScope scope(kClassName, "createContainerPropertySet");
    PropertySet set;
    LvmVolumeGroupProperties(mConfig).write(set);
    Property pvs(PID_PV_PS, PropertyCount<PropertySet>{static_cast<std::uint32_t>(mPhysicalVolumes.size())});
    std::size_t i = 0;
    for (const auto& [id, pv] : mPhysicalVolumes) {
        pvs.setPropertySet(primaryVolumeSet(pv, false), i++);
    }
    set.insert(pvs);
    Property lvs(PID_LV_PS, PropertyCount<PropertySet>{static_cast<std::uint32_t>(mLogicalVolumes.size())});
    i = 0;
    for (const LvmLogicalVolume& volume : mLogicalVolumes) {
        lvs.setPropertySet(createVolumePropertySet(volume.getNode()), i++);
    }
    set.insert(lvs);
    return set;
}

PropertySetList VolumeContainerLvm::createAllVolumePropertySets()
{
    Core::TraceScope scope(kClassName, "createAllVolumePropertySets");
    PropertySetList sets;
    for (const LvmLogicalVolume& volume : mLogicalVolumes) {
        sets.push_back(createVolumePropertySet(volume.getNode()));
    }
    for (const auto& [id, pv] : mPhysicalVolumes) {
        sets.push_back(primaryVolumeSet(pv, false));
    }
    return sets;
}

} // namespace Tovra::Disk
