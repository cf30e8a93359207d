#include "Disk/VolumeContainer/LvmLogicalVolume.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/CompoundDevice/BlockDeviceSpanned.h"
#include "Disk/CompoundDevice/BlockDeviceStriped.h"
#include "Disk/VolumeContainer/VolumeContainerLvm.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Core/Ucs2.h"

#include <algorithm>
#include <utility>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "LvmLogicalVolume";

} // namespace

std::uint64_t lvmNumber(const LvmConfig::Node& node, const std::string& key)
{
    return node.has(key) ? node[key].asUInt64() : 0;
}

std::string lvmText(const LvmConfig::Node& node, const std::string& key)
{
    return node.has(key) ? node[key].asString() : std::string();
}

LvmLogicalVolume::LvmLogicalVolume(VolumeContainerLvm& group, const LvmConfig::Node& section)
    : mGroup(&group), mName(section.getName())
{
    Core::TraceScope scope(kClassName, "constructor");
    mNode = loadVolume(section);
}

LvmLogicalVolume::~LvmLogicalVolume()
{
    Core::TraceScope scope(kClassName, "destructor");
}

PartitionNodePtr LvmLogicalVolume::loadVolume(const LvmConfig::Node& section)
{
    Core::TraceScope scope(kClassName, "loadVolume");
    const std::shared_ptr<BlockDevice> device = loadSegments(section);
    if (device == nullptr) {
        return nullptr;
    }
    return std::make_shared<PartitionNodeGeneric>(device, PartitionNodeRole::LvmLogicalVolume,
                                                  PartitionNodeFormat::Unknown, false, false, false, mName);
}

std::shared_ptr<BlockDevice> LvmLogicalVolume::loadSegments(const LvmConfig::Node& section)
{
    Core::TraceScope scope(kClassName, "loadSegments");
    if (section.getKind() != LvmConfig::NodeKind::Set) {
        return nullptr;
    }
    const std::uint64_t count = lvmNumber(section, "segment_count");
    const std::string first = "segment1";
    if (count == 1) {
        return section.has(first) ? loadSegment(section[first]) : nullptr;
    }
    // A volume without segments has no device (a spanned device needs a member).
    if (count == 0 || count > section.size()) {
        return nullptr;
    }
    BlockDeviceRefList segments;
    for (std::uint64_t i = 1; i <= count; ++i) {
        const std::string name = "segment" + std::to_string(i);
        std::shared_ptr<BlockDevice> device = section.has(name) ? loadSegment(section[name]) : nullptr;
        if (device == nullptr) {
            return nullptr;
        }
        segments.push_back(std::move(device));
    }
    return std::make_shared<BlockDeviceSpanned>(Corvane::CorvaneMgr::getStaticHandle(), segments.cbegin(),
                                                segments.cend());
}

std::shared_ptr<BlockDevice> LvmLogicalVolume::loadSegment(const LvmConfig::Node& segment)
{
    Core::TraceScope scope(kClassName, "loadSegment");
    if (segment.getKind() != LvmConfig::NodeKind::Set || lvmText(segment, "type") != "striped") {
        return nullptr;
    }
    return loadStripes(segment);
}

std::shared_ptr<BlockDevice> LvmLogicalVolume::loadStripes(const LvmConfig::Node& segment)
{
    Core::TraceScope scope(kClassName, "loadStripes");
    if (!segment.has("stripes")) {
        return nullptr;
    }
    const LvmConfig::Node& stripes = segment["stripes"];
    const std::uint64_t stripeCount = lvmNumber(segment, "stripe_count");
    const std::uint64_t extentCount = lvmNumber(segment, "extent_count");
    if (stripeCount == 0 || stripes.size() < 2 * stripeCount || stripes.getKind() != LvmConfig::NodeKind::Array) {
        return nullptr;
    }
    if (stripeCount == 1) {
        return loadStripe(stripes[0].asString(), stripes[1].asUInt64(), extentCount);
    }
    const std::uint64_t each = extentCount / stripeCount;
    BlockDeviceRefList members;
    for (std::uint64_t j = 0; j < stripeCount; ++j) {
        std::shared_ptr<BlockDevice> device = loadStripe(stripes[2 * j].asString(), stripes[2 * j + 1].asUInt64(), each);
        if (device == nullptr) {
            return nullptr;
        }
        members.push_back(std::move(device));
    }
    // stripe_size counts 512-byte sectors: the members' blocks may be larger.
    const std::uint64_t perBlock = members.front()->getBytesPerBlock() / 512;
    const std::uint64_t sectors = lvmNumber(segment, "stripe_size");
    const std::uint64_t stripeSize = perBlock != 0 && sectors % perBlock == 0 ? sectors / perBlock : 0;
    if (stripeSize == 0 || stripeSize > static_cast<std::uint64_t>(INT64_MAX)) {
        return nullptr;
    }
    return std::make_shared<BlockDeviceStriped>(Corvane::CorvaneMgr::getStaticHandle(), members.cbegin(),
                                                members.cend(), static_cast<std::int64_t>(stripeSize));
}

std::shared_ptr<BlockDevice> LvmLogicalVolume::loadStripe(const std::string& pvName, std::uint64_t firstExtent,
                                                          std::uint64_t extentCount)
{
    Core::TraceScope scope(kClassName, "loadStripe");
    const LvmConfig::Node& group = std::as_const(mGroup->getConfig()).vg();
    const std::uint64_t extentSize = lvmNumber(group, "extent_size");
    if (!group.has("physical_volumes") || !group["physical_volumes"].has(pvName)) {
        return nullptr;
    }
    const LvmConfig::Node& entry = group["physical_volumes"][pvName];
    if (entry.getKind() != LvmConfig::NodeKind::Set) {
        return nullptr;
    }
    const std::string id = lvmText(entry, "id");
    if (std::find(mPvIds.begin(), mPvIds.end(), id) == mPvIds.end()) {
        mPvIds.push_back(id);
    }
    LvmPhysicalVolume* pv = mGroup->findPv(id);
    if (pv == nullptr || pv->mBlockDevice == nullptr || extentCount == 0) {
        return nullptr;
    }
    std::uint64_t offset = 0;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    if (__builtin_mul_overflow(firstExtent, extentSize, &offset) ||
        __builtin_add_overflow(lvmNumber(entry, "pe_start"), offset, &start) ||
        __builtin_mul_overflow(extentCount, extentSize, &length) || start > static_cast<std::uint64_t>(INT64_MAX) ||
        length > static_cast<std::uint64_t>(INT64_MAX) - start) {
        return nullptr;
    }
    // The stripe counts 512-byte sectors, its range blocks of the volume.
    std::uint64_t firstBlock = 0;
    std::uint64_t blocks = 0;
    if (!pv->toBlocks(start, firstBlock) || !pv->toBlocks(length, blocks)) {
        return nullptr;
    }
    const BlockDeviceExtent range(pv->mBlockDevice, static_cast<std::int64_t>(firstBlock),
                                  static_cast<std::int64_t>(firstBlock + blocks));
    if (!pv->allocateStripe(range)) {
        return nullptr;
    }
    mStripes.push_back({id, start, length, ExtLib::ucs2ToUtf8(pv->mNode->getVolumeId(VolumeIdKind::VolumeId))});
    return std::make_shared<BlockDeviceSingleExtent>(Corvane::CorvaneMgr::getStaticHandle(), pv->mBlockDevice,
                                                     firstBlock, blocks);
}

void LvmLogicalVolume::releaseStripes()
{
    for (const Stripe& stripe : mStripes) {
        LvmPhysicalVolume* pv = mGroup->findPv(stripe.pvId);
        std::uint64_t firstBlock = 0;
        if (pv != nullptr && pv->toBlocks(stripe.start, firstBlock)) {
            pv->freeStripe(firstBlock);
        }
    }
    mStripes.clear();
}

bool LvmLogicalVolume::remove(LvmConfig& config)
{
    Core::TraceScope scope("LvmLogicalVolume::remove");
    LvmConfig::Node& volumes = config.vg()["logical_volumes"];
    if (!volumes.has(mName)) {
        return false;
    }
    releaseStripes();
    volumes.remove(mName);
    mNode.reset();
    mPvIds.clear();
    return true;
}

} // namespace Tovra::Disk
