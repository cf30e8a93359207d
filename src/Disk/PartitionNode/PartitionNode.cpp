#include "Disk/PartitionNode/PartitionNode.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "PartitionNode";

bool storedKind(VolumeIdKind kind)
{
    switch (kind) {
    case VolumeIdKind::VolumeId:
    case VolumeIdKind::ContainerId:
    case VolumeIdKind::ArcId:
    case VolumeIdKind::PartitionOrderId:
    case VolumeIdKind::OsId:
        return true;
    default:
        return false;
    }
}

} // namespace

PartitionNode::Observer::~Observer()
{
    for (PartitionNode* node : mObserved) {
        node->removeObserver(this);
    }
    mObserved.clear();
}

void PartitionNode::Observer::notifyAddedChild(const PartitionNodePtr&) {}

void PartitionNode::Observer::notifyDeletedChild(const PartitionNodePtr&) {}

void PartitionNode::Observer::observe(PartitionNode& node)
{
    node.addObserver(this);
    mObserved.push_back(&node);
}

void PartitionNode::Observer::unobserve(PartitionNode& node)
{
    node.removeObserver(this);
    auto it = std::find(mObserved.begin(), mObserved.end(), &node);
    if (it != mObserved.end()) {
        mObserved.erase(it);
    }
}

bool PartitionNode::Observer::isObserving(const PartitionNode& node) const
{
    return std::find(mObserved.begin(), mObserved.end(), &node) != mObserved.end();
}

PartitionNode::PartitionNode() = default;
PartitionNode::~PartitionNode()
{
    // A node that goes first leaves no dangling entry in its observers.
    for (Observer* observer : mObservers) {
        std::erase(observer->mObserved, this);
    }
}

bool PartitionNode::setRoleAndFormat(PartitionNodeRole, PartitionNodeFormat) { return false; }
std::uint16_t PartitionNode::getVolumePartitionType() const { return 4; }
std::string PartitionNode::getDescription() const { return {}; }
bool PartitionNode::isHidden() const { return false; }
bool PartitionNode::isReadOnly() const { return false; }
bool PartitionNode::isActive() const { return false; }
bool PartitionNode::hasPrimarySlot() const { return false; }
std::uint64_t PartitionNode::getSlotNumber() const { return 0; }
std::string PartitionNode::getUniqueId() const { return {}; }
std::u16string PartitionNode::getName() const { return {}; }
void PartitionNode::setBlockDevice(const std::shared_ptr<BlockDevice>&) {}
void PartitionNode::callbackOnMetaDataBlocks(BlockRangeCallback&) {}
PartitionNodePtr PartitionNode::createCopy() const { return {}; }
bool PartitionNode::isContainer() const { return false; }
std::uint64_t PartitionNode::getChildCount() const { return 0; }
PartitionNodePtr PartitionNode::getChild(std::uint64_t) const { return {}; }
bool PartitionNode::canSetStart(std::int64_t) const { return mAllowResize; }
bool PartitionNode::canSetFinish(std::int64_t) const { return mAllowResize; }
bool PartitionNode::canRemove() const { return mAllowRemoval; }
bool PartitionNode::isUnallocated() const { return false; }
bool PartitionNode::canMergeWith(const PartitionNode&) const { return false; }

void PartitionNode::setStart(std::int64_t newStart, bool keepFinish)
{
    const std::shared_ptr<BlockDevice> device = getBlockDevice();
    BlockDeviceExtent* extent = device != nullptr ? device->getExtent(0) : nullptr;
    if (extent == nullptr) {
        return;
    }
    const std::int64_t s = extent->getStart();
    const std::int64_t e = extent->getEnd();
    device->setExtentStart(0, static_cast<std::uint64_t>(newStart));
    if (!keepFinish) {
        device->setExtentEnd(0, static_cast<std::uint64_t>(newStart + e - s));
    }
}

void PartitionNode::setFinish(std::int64_t newFinish)
{
    const std::shared_ptr<BlockDevice> device = getBlockDevice();
    if (device != nullptr && device->getExtent(0) != nullptr) {
        device->setExtentEnd(0, static_cast<std::uint64_t>(newFinish));
    }
}

bool PartitionNode::doAcceptPre(PartitionNodeVisitor& visitor) { return visitor.handlePartitionNodePre(*this); }
void PartitionNode::doAcceptPost(PartitionNodeVisitor& visitor) { visitor.handlePartitionNodePost(*this); }
void PartitionNode::doAccept(PartitionNodeVisitor& visitor) { visitor.handlePartitionNode(*this); }
bool PartitionNode::doHide() { return false; }
void PartitionNode::doUnHide() {}
bool PartitionNode::doMarkReadOnly() { return false; }
void PartitionNode::doMarkWritable() {}
bool PartitionNode::doActivate() { return false; }
void PartitionNode::doDeActivate() {}
void PartitionNode::doSetName(const std::u16string&) {}

PartitionNodePtr PartitionNode::doAddChild(std::int64_t, std::int64_t, PartitionNodeRole, PartitionNodeFormat, bool,
                                           std::uint64_t)
{
    return {};
}

bool PartitionNode::prepareDeleteChild(std::uint64_t) { return false; }
void PartitionNode::doDeleteChild(std::uint64_t) {}
bool PartitionNode::doMoveChild(std::uint64_t, std::int64_t, bool) { return false; }
bool PartitionNode::doTruncateChild(std::uint64_t, std::int64_t) { return false; }
bool PartitionNode::doExpandChild(std::uint64_t, std::int64_t) { return false; }
void PartitionNode::doUnformat() {}

void PartitionNode::accept(PartitionNodeVisitor& visitor)
{
    Core::TraceScope scope(kClassName, "accept");
    if (!isContainer()) {
        doAccept(visitor);
        return;
    }
    if (doAcceptPre(visitor)) {
        for (std::uint64_t i = 0; i < getChildCount(); ++i) {
            const PartitionNodePtr child = getChild(i);
            if (child != nullptr) {
                child->accept(visitor);
            }
        }
    }
    doAcceptPost(visitor);
}

PartitionNodePtr PartitionNode::addChild(std::int64_t start, std::int64_t count, PartitionNodeRole role,
                                         PartitionNodeFormat format, bool useGivenSlot, std::uint64_t slot)
{
    Core::TraceScope scope(kClassName, "addChild");
    PartitionNodePtr child = doAddChild(start, count, role, format, useGivenSlot, slot);
    if (child != nullptr) {
        notifyObserversAddedChild(child);
    }
    return child;
}

bool PartitionNode::deleteChild(std::uint64_t index)
{
    Core::TraceScope scope(kClassName, "deleteChild");
    if (!prepareDeleteChild(index)) {
        return false;
    }
    notifyObserversDeletedChild(getChild(index));
    doDeleteChild(index);
    return true;
}

bool PartitionNode::moveChild(std::uint64_t index, std::int64_t newStart, bool keepEnd)
{
    Core::TraceScope scope(kClassName, "moveChild");
    return doMoveChild(index, newStart, keepEnd);
}

bool PartitionNode::truncateChild(std::uint64_t index, std::int64_t newCount)
{
    Core::TraceScope scope(kClassName, "truncateChild");
    return doTruncateChild(index, newCount);
}

bool PartitionNode::expandChild(std::uint64_t index, std::int64_t newCount)
{
    Core::TraceScope scope(kClassName, "expandChild");
    return doExpandChild(index, newCount);
}

bool PartitionNode::hide()
{
    Core::TraceScope scope(kClassName, "hide");
    return doHide();
}

void PartitionNode::unHide()
{
    Core::TraceScope scope(kClassName, "unHide");
    doUnHide();
}

bool PartitionNode::markReadOnly()
{
    Core::TraceScope scope(kClassName, "markReadOnly");
    return doMarkReadOnly();
}

void PartitionNode::markWritable()
{
    Core::TraceScope scope(kClassName, "markWritable");
    doMarkWritable();
}

bool PartitionNode::activate()
{
    Core::TraceScope scope(kClassName, "activate");
    return doActivate();
}

void PartitionNode::deActivate()
{
    Core::TraceScope scope(kClassName, "deActivate");
    doDeActivate();
}

bool PartitionNode::setName(const std::u16string& name)
{
    Core::TraceScope scope(kClassName, "setName");
    doSetName(std::u16string(name));
    return getName() == name;
}

void PartitionNode::unformat()
{
    Core::TraceScope scope(kClassName, "unformat");
    for (std::uint64_t i = 0; i < getChildCount(); ++i) {
        if (const PartitionNodePtr child = getChild(i)) {
            child->unformat();
        }
    }
    doUnformat();
}

void PartitionNode::notifyObserversAddedChild(const PartitionNodePtr& child)
{
    Core::TraceScope scope(kClassName, "notifyObserversAddedChild");
    const std::vector<Observer*> observers = mObservers;
    for (Observer* observer : observers) {
        observer->notifyAddedChild(child);
    }
}

void PartitionNode::notifyObserversDeletedChild(const PartitionNodePtr& child)
{
    const std::vector<Observer*> observers = mObservers;
    for (Observer* observer : observers) {
        observer->notifyDeletedChild(child);
    }
}

std::u16string PartitionNode::getVolumeId(VolumeIdKind kind) const
{
    Core::TraceScope scope(kClassName, "getVolumeId");
    VolumeIdList ids;
    return getVolumeId(kind, ids);
}

std::u16string PartitionNode::getVolumeId(VolumeIdKind kind, VolumeIdList& ids) const
{
    Core::TraceScope scope(kClassName, "getVolumeId");
    if (storedKind(kind)) {
        const std::u16string& id = mVolumeIds[static_cast<std::size_t>(kind)];
        ids.push_back(id);
        return id;
    }
    switch (kind) {
    case VolumeIdKind::DeviceParentPath: {
        const std::shared_ptr<BlockDevice> device = getBlockDevice();
        std::u16string name = device != nullptr ? device->getName() : std::u16string();
        const std::size_t slash = name.rfind(u'\\');
        if (slash != std::u16string::npos) {
            name.resize(slash);
        }
        ids.push_back(name);
        return name;
    }
    case VolumeIdKind::DiskIds:
        ids = mVolumeIdList;
        return ids.empty() ? std::u16string() : ids.front();
    case VolumeIdKind::DeviceName: {
        const std::shared_ptr<BlockDevice> device = getBlockDevice();
        if (device == nullptr) {
            ids.emplace_back();
            return {};
        }
        ids.push_back(device->getDeviceName());
        return device->getDeviceName();
    }
    default:
        return {};
    }
}

void PartitionNode::setVolumeId(const std::u16string& id, VolumeIdKind kind)
{
    Core::TraceScope scope(kClassName, "setVolumeId");
    setVolumeId(VolumeIdList{id}, kind);
}

void PartitionNode::setVolumeId(const VolumeIdList& ids, VolumeIdKind kind)
{
    Core::TraceScope scope(kClassName, "setVolumeId");
    if (storedKind(kind)) {
        if (!ids.empty()) {
            mVolumeIds[static_cast<std::size_t>(kind)] = ids.front();
        }
    } else if (kind == VolumeIdKind::DiskIds && &ids != &mVolumeIdList) {
        mVolumeIdList = ids;
    }
}

void PartitionNode::addObserver(Observer* observer)
{
    mObservers.push_back(observer);
}

void PartitionNode::removeObserver(Observer* observer)
{
    auto it = std::find(mObservers.begin(), mObservers.end(), observer);
    if (it != mObservers.end()) {
        mObservers.erase(it);
    }
}

std::int64_t PartitionNode::getStart() const
{
    const std::shared_ptr<BlockDevice> device = getBlockDevice();
    BlockDeviceExtent* extent = device != nullptr ? device->getExtent(0) : nullptr;
    return extent != nullptr ? extent->getStart() : 0;
}

std::int64_t PartitionNode::getEnd() const
{
    const std::shared_ptr<BlockDevice> device = getBlockDevice();
    BlockDeviceExtent* extent = device != nullptr ? device->getExtent(0) : nullptr;
    if (extent != nullptr) {
        return extent->getEnd();
    }
    return device != nullptr ? static_cast<std::int64_t>(device->getBlockCount()) : 0;
}

std::int64_t PartitionNode::getBlockCount() const
{
    return getEnd() - getStart();
}

} // namespace Tovra::Disk
