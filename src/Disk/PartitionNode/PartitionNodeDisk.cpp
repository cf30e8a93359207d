#include "Disk/PartitionNode/PartitionNodeDisk.h"

#include "Disk/PartitionNode/NodeHelpers.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "PartitionNodeDisk";

// Resizing allowed on the node for one step.

} // namespace

PartitionNodeDisk::PartitionNodeDisk(const std::shared_ptr<BlockDevice>& device) : mDevice(device), mChildren(device)
{
    Core::TraceScope scope(kClassName, "ctor");
}

PartitionNodeDisk::~PartitionNodeDisk() = default;

PartitionNodeRole PartitionNodeDisk::getRole() const { return PartitionNodeRole::Disk; }
PartitionNodeFormat PartitionNodeDisk::getFormat() const { return PartitionNodeFormat::Disk; }
std::shared_ptr<BlockDevice> PartitionNodeDisk::getBlockDevice() const { return mDevice; }
bool PartitionNodeDisk::isContainer() const { return true; }
std::uint64_t PartitionNodeDisk::getChildCount() const { return mChildren.getNodeCount(); }
PartitionNodePtr PartitionNodeDisk::getChild(std::uint64_t index) const { return mChildren.getNode(index); }

bool PartitionNodeDisk::doAcceptPre(PartitionNodeVisitor& visitor)
{
    return visitor.handlePartitionNodeDiskPre(*this);
}

void PartitionNodeDisk::doAcceptPost(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeDiskPost(*this);
}

bool PartitionNodeDisk::prepareDeleteChild(std::uint64_t)
{
    return true;
}

void PartitionNodeDisk::doDeleteChild(std::uint64_t index)
{
    Core::TraceScope scope(kClassName, "doDeleteChild");
    mChildren.deleteNode(index);
}

bool PartitionNodeDisk::doExpandChild(std::uint64_t index, std::int64_t newCount)
{
    Core::TraceScope scope(kClassName, "doExpandChild");
    const PartitionNodePtr child = getChild(index);
    if (child == nullptr) {
        return false;
    }
    AllowResizeScope allow(*child);
    if (!mChildren.expandChild(index, newCount)) {
        return false;
    }
    child->setFinish(static_cast<std::int64_t>(child->getBlockDevice()->getAbsoluteLba(0)) + newCount);
    return true;
}

bool PartitionNodeDisk::doTruncateChild(std::uint64_t index, std::int64_t newCount)
{
    Core::TraceScope scope(kClassName, "doTruncateChild");
    const PartitionNodePtr child = getChild(index);
    if (child == nullptr) {
        return false;
    }
    AllowResizeScope allow(*child);
    if (!mChildren.truncateChild(index, newCount)) {
        return false;
    }
    child->setFinish(static_cast<std::int64_t>(child->getBlockDevice()->getAbsoluteLba(0)) + newCount);
    return true;
}

bool PartitionNodeDisk::doMoveChild(std::uint64_t index, std::int64_t newStart, bool keepEnd)
{
    Core::TraceScope scope(kClassName, "doMoveChild");
    const PartitionNodePtr child = getChild(index);
    if (child == nullptr) {
        return false;
    }
    AllowResizeScope allow(*child);
    if (!mChildren.moveChild(index, newStart, keepEnd)) {
        return false;
    }
    child->setStart(newStart, true);
    return true;
}

void PartitionNodeDisk::addChild(const PartitionNodePtr& node)
{
    Core::TraceScope scope(kClassName, "addChild");
    mChildren.insertNode(node);
    notifyObserversAddedChild(node);
}

void PartitionNodeDisk::extentDisk()
{
    Core::TraceScope scope(kClassName, "extentDisk");
    mChildren.extendExtent(static_cast<std::int64_t>(mDevice->getBlockCount()));
}

void PartitionNodeDisk::reduceDisk()
{
    Core::TraceScope scope(kClassName, "reduceDisk");
    mChildren.truncateExtent(static_cast<std::int64_t>(mDevice->getBlockCount()));
}

std::uint64_t PartitionNodeDisk::probeBlockCount(bool raiseToMaximum, bool setDriveCapacity, bool addCylinders)
{
    Core::TraceScope scope(kClassName, "probeBlockCount");
    const std::uint64_t n = mDevice->getBlockCount();
    if (raiseToMaximum && n < mDevice->getMaxBlockCount()) {
        mDevice->setBlockCount(mDevice->getMaxBlockCount(), setDriveCapacity);
    } else if (addCylinders && mDevice->keepsDriveCapacity()) {
        std::uint64_t cylinders = 0;
        std::uint64_t heads = 0;
        std::uint64_t sectorsPerTrack = 0;
        mDevice->getChsGeometry(cylinders, heads, sectorsPerTrack);
        mDevice->setBlockCount(n + heads * sectorsPerTrack * 4, false);
    }
    return n;
}

} // namespace Tovra::Disk
