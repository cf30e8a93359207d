#include "Disk/PartitionNode/PartitionExtentCollection.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/PartitionNode/PartitionNodeFreeSpace.h"
#include "Disk/VolumeMove/BlockDeviceVolumeMove.h"

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "PartitionExtentCollection";

enum class Touch { Apart, Head, Tail, Covered, Inside };

Touch classify(std::int64_t a, std::int64_t b, std::int64_t s, std::int64_t e)
{
    if (!(a < e && s < b)) {
        return Touch::Apart;
    }
    if (s >= a) {
        return b < e ? Touch::Head : Touch::Covered;
    }
    return b >= e ? Touch::Tail : Touch::Inside;
}

} // namespace

PartitionSlotRef::PartitionSlotRef(PartitionNodePtr node, std::uint64_t extentIndex)
    : mNode(std::move(node)), mIndex(extentIndex)
{
}

std::shared_ptr<BlockDevice> PartitionSlotRef::getBlockDevice() const
{
    return mNode->getBlockDevice();
}

BlockDeviceExtent* PartitionSlotRef::getExtent() const
{
    return mNode->getBlockDevice()->getExtent(mIndex);
}

std::int64_t PartitionSlotRef::getStartBlock() const
{
    return getExtent()->getStart();
}

std::int64_t PartitionSlotRef::getEndBlock() const
{
    return getExtent()->getEnd();
}

void PartitionSlotRef::setStart(std::int64_t block)
{
    getBlockDevice()->setExtentStart(mIndex, static_cast<std::uint64_t>(block));
}

void PartitionSlotRef::setEnd(std::int64_t block)
{
    getBlockDevice()->setExtentEnd(mIndex, static_cast<std::uint64_t>(block));
}

void PartitionSlotRef::copyEnd(const PartitionSlotRef& other)
{
    setEnd(other.getEndBlock());
}

void PartitionSlotRef::splitAround(PartitionSlotRef& out, std::int64_t a, std::int64_t b)
{
    out = PartitionSlotRef(mNode->createCopy(), mIndex);
    setEnd(a);
    out.setStart(b);
}

bool PartitionSlotRef::mayMoveStart(std::int64_t block) const
{
    return mNode->canSetStart(block);
}

bool PartitionSlotRef::mayMoveEnd(std::int64_t block) const
{
    const bool saved = mNode->isResizeAllowed();
    mNode->allowResize(true);
    const bool answer = mNode->canSetFinish(block);
    mNode->allowResize(saved);
    return answer;
}

bool PartitionSlotRef::mayRemove() const
{
    return mNode->canRemove();
}

bool PartitionSlotRef::maySplit(std::int64_t, std::int64_t) const
{
    return mNode->isUnallocated();
}

bool PartitionSlotRef::mayMergeWith(const PartitionSlotRef& other) const
{
    return mNode->canMergeWith(*other.mNode);
}

PartitionExtentCollection::PartitionExtentCollection(const std::shared_ptr<BlockDevice>& device) : mDevice(device)
{
    const auto n = static_cast<std::int64_t>(device->getBlockCount());
    mSlots.emplace_back(std::make_shared<PartitionNodeFreeSpace>(device, 0, n));
    mStart = 0;
    mEnd = n;
    loadPartitionNodes();
}

PartitionExtentCollection::~PartitionExtentCollection() = default;

bool PartitionExtentCollection::canOccupy(std::int64_t a, std::int64_t b) const
{
    for (const PartitionSlotRef& slot : mSlots) {
        const std::int64_t s = slot.getStartBlock();
        const std::int64_t e = slot.getEndBlock();
        bool allowed = true;
        switch (classify(a, b, s, e)) {
        case Touch::Head: allowed = slot.mayMoveStart(b); break;
        case Touch::Tail: allowed = slot.mayMoveEnd(a); break;
        case Touch::Covered: allowed = slot.mayRemove(); break;
        case Touch::Inside: allowed = slot.maySplit(a, b); break;
        case Touch::Apart: break;
        }
        if (!allowed) {
            return false;
        }
    }
    return true;
}

void PartitionExtentCollection::carve(std::int64_t a, std::int64_t b)
{
    for (auto it = mSlots.begin(); it != mSlots.end();) {
        const std::int64_t s = it->getStartBlock();
        const std::int64_t e = it->getEndBlock();
        switch (classify(a, b, s, e)) {
        case Touch::Head:
            it->setStart(b);
            ++it;
            break;
        case Touch::Tail:
            it->setEnd(a);
            ++it;
            break;
        case Touch::Covered:
            it = mSlots.erase(it);
            break;
        case Touch::Inside: {
            PartitionSlotRef copy(nullptr);
            it->splitAround(copy, a, b);
            it = mSlots.insert(std::next(it), copy);
            ++it;
            break;
        }
        case Touch::Apart:
            ++it;
            break;
        }
    }
}

PartitionExtentCollection::SlotList::iterator PartitionExtentCollection::placeSlot(const PartitionSlotRef& slot)
{
    const std::int64_t x = slot.getStartBlock();
    auto it = mSlots.begin();
    while (it != mSlots.end() && it->getStartBlock() <= x) {
        ++it;
    }
    return mSlots.insert(it, slot);
}

PartitionExtentCollection::SlotList::iterator PartitionExtentCollection::mergeFreeSpace(SlotList::iterator tracked)
{
    bool merged = true;
    while (merged) {
        merged = false;
        for (auto left = mSlots.begin(); left != mSlots.end(); ++left) {
            auto right = std::next(left);
            if (right == mSlots.end()) {
                break;
            }
            if (left->mayMergeWith(*right)) {
                left->copyEnd(*right);
                if (tracked == right) {
                    tracked = left;
                }
                mSlots.erase(right);
                merged = true;
                break;
            }
        }
    }
    return tracked;
}

PartitionExtentCollection::SlotList::iterator PartitionExtentCollection::insertSlot(const PartitionSlotRef& slot)
{
    const std::int64_t a = slot.getStartBlock();
    const std::int64_t b = slot.getEndBlock();
    if (!canOccupy(a, b)) {
        return mSlots.end();
    }
    carve(a, b);
    return mergeFreeSpace(placeSlot(slot));
}

PartitionExtentCollection::SlotList::iterator PartitionExtentCollection::findSlot(const PartitionNode& node)
{
    for (auto it = mSlots.begin(); it != mSlots.end(); ++it) {
        if (it->getNode().get() == &node) {
            return it;
        }
    }
    return mSlots.end();
}

bool PartitionExtentCollection::insertNode(const PartitionNodePtr& node)
{
    Core::TraceScope scope(kClassName, "insertNode");
    if (insertSlot(PartitionSlotRef(node)) == mSlots.end()) {
        return false;
    }
    loadPartitionNodes();
    return true;
}

bool PartitionExtentCollection::deleteNode(std::uint64_t index)
{
    Core::TraceScope scope(kClassName, "deleteNode");
    bool result = false;
    if (index < mNodes.size()) {
        const PartitionNodePtr node = mNodes[index];
        BlockDeviceExtent* extent = node->getBlockDevice()->getExtent(0);
        const std::int64_t s = extent->getStart();
        const std::int64_t e = extent->getEnd();
        PartitionSlotRef free(std::make_shared<PartitionNodeFreeSpace>(extent->getParent(), s, e - s));
        if (canOccupy(s, e)) {
            carve(s, e);
            mergeFreeSpace(placeSlot(free));
            result = true;
        }
    }
    loadPartitionNodes();
    return result;
}

bool PartitionExtentCollection::expandChild(std::uint64_t index, std::int64_t newSize)
{
    Core::TraceScope scope(kClassName, "expandChild");
    if (index >= mNodes.size()) {
        return false;
    }
    auto q = findSlot(*mNodes[index]);
    if (q == mSlots.end()) {
        return false;
    }
    const std::int64_t end = q->getEndBlock();
    const std::int64_t newEnd = q->getStartBlock() + newSize;
    if (newEnd < end || newEnd > mEnd) {
        return false;
    }
    // The child's own slot is apart from the range it grows into.
    if (!canOccupy(end, newEnd)) {
        return false;
    }
    carve(end, newEnd);
    q->setEnd(newEnd);
    mergeFreeSpace(q);
    loadPartitionNodes();
    return true;
}

bool PartitionExtentCollection::truncateChild(std::uint64_t index, std::int64_t newSize)
{
    Core::TraceScope scope(kClassName, "truncateChild");
    bool result = false;
    if (index < mNodes.size()) {
        const PartitionNodePtr node = mNodes[index];
        BlockDeviceExtent* extent = node->getBlockDevice()->getExtent(0);
        const std::int64_t s = extent->getStart();
        const std::int64_t e = extent->getEnd();
        if (newSize >= 0 && s + newSize <= e) {
            if (s + newSize == e) {
                result = true;
            } else if (canOccupy(s + newSize, e)) {
                carve(s + newSize, e);
                PartitionSlotRef free(std::make_shared<PartitionNodeFreeSpace>(extent->getParent(), s + newSize,
                                                                              e - s - newSize));
                mergeFreeSpace(placeSlot(free));
                result = true;
            }
        }
    }
    loadPartitionNodes();
    return result;
}

void PartitionExtentCollection::setExtent(PartitionSlotRef& slot, std::int64_t start, std::int64_t end)
{
    if (slot.getStartBlock() < start) {
        slot.setEnd(end);
        slot.setStart(start);
    } else {
        slot.setStart(start);
        slot.setEnd(end);
    }
}

bool PartitionExtentCollection::relocate(SlotList::iterator q, std::int64_t a, std::int64_t b)
{
    PartitionSlotRef r = *q;
    const std::int64_t oldStart = r.getStartBlock();
    const std::int64_t oldEnd = r.getEndBlock();
    // The old blocks become free space (the neighbours stay as they are),
    // then the child takes its new range.
    BlockDeviceExtent* extent = r.getExtent();
    *q = PartitionSlotRef(std::make_shared<PartitionNodeFreeSpace>(extent->getParent(), oldStart, oldEnd - oldStart));
    mergeFreeSpace(q);
    setExtent(r, a, b);
    if (canOccupy(a, b)) {
        carve(a, b);
        mergeFreeSpace(placeSlot(r));
        return true;
    }
    setExtent(r, oldStart, oldEnd);
    carve(oldStart, oldEnd);
    mergeFreeSpace(placeSlot(r));
    return false;
}

bool PartitionExtentCollection::moveChild(std::uint64_t index, std::int64_t newStart, bool keepEnd)
{
    Core::TraceScope scope(kClassName, "moveChild");
    if (index >= mNodes.size()) {
        return false;
    }
    auto q = findSlot(*mNodes[index]);
    if (q == mSlots.end()) {
        return false;
    }
    std::int64_t length = q->getEndBlock() - q->getStartBlock();
    if (keepEnd) {
        length = q->getEndBlock() - newStart;
    }
    if (newStart < mStart || length <= 0 || newStart + length > mEnd) {
        return false;
    }
    // The new range may take free space and the child's own blocks only.
    for (const PartitionNodePtr& other : overlappingNodes(newStart, newStart + length)) {
        if (other != q->getNode()) {
            return false;
        }
    }
    // The child's I/O goes through the moving device until the move is
    // finished; a child whose data cannot be moved is not moved.
    const PartitionNodePtr node = q->getNode();
    const std::int64_t oldStart = q->getStartBlock();
    if (dynamic_cast<BlockDeviceVolumeMove*>(node->getBlockDevice().get()) == nullptr) {
        try {
            const std::shared_ptr<BlockDevice> device = node->getBlockDevice();
            node->setBlockDevice(std::make_shared<BlockDeviceVolumeMove>(device->getManager(), device, oldStart, newStart));
        } catch (const XDiskError& error) {
            logDiskMessage(kClassName, "The partition cannot be moved", &error);
            return false;
        }
    }
    const bool moved = relocate(q, newStart, newStart + length);
    if (moved) {
        loadPartitionNodes();
    }
    return moved;
}

void PartitionExtentCollection::extendExtent(std::int64_t newSize)
{
    Core::TraceScope scope(kClassName, "extendExtent");
    const std::int64_t newEnd = mStart + newSize;
    if (newEnd <= mEnd) {
        return;
    }
    PartitionSlotRef free(std::make_shared<PartitionNodeFreeSpace>(mDevice, mEnd, newEnd - mEnd));
    mEnd = newEnd;
    mergeFreeSpace(placeSlot(free));
    loadPartitionNodes();
}

bool PartitionExtentCollection::truncateExtent(std::int64_t newEnd)
{
    Core::TraceScope scope(kClassName, "truncateExtent");
    if (newEnd > mEnd) {
        return false;
    }
    if (!canOccupy(newEnd, mEnd)) {
        return false;
    }
    carve(newEnd, mEnd);
    mEnd = newEnd;
    loadPartitionNodes();
    return true;
}

void PartitionExtentCollection::loadPartitionNodes()
{
    mNodes.clear();
    for (const PartitionSlotRef& slot : mSlots) {
        mNodes.push_back(slot.getNode());
    }
}

PartitionNodePtr PartitionExtentCollection::getNode(std::uint64_t index) const
{
    return index < mNodes.size() ? mNodes[index] : PartitionNodePtr();
}

std::uint64_t PartitionExtentCollection::indexOf(const PartitionNode& node) const
{
    for (std::uint64_t i = 0; i < mNodes.size(); ++i) {
        if (mNodes[i].get() == &node) {
            return i;
        }
    }
    return mNodes.size();
}

std::vector<PartitionNodePtr> PartitionExtentCollection::overlappingNodes(std::int64_t start, std::int64_t end) const
{
    std::vector<PartitionNodePtr> nodes;
    for (const PartitionSlotRef& slot : mSlots) {
        if (classify(start, end, slot.getStartBlock(), slot.getEndBlock()) != Touch::Apart
            && !slot.getNode()->isUnallocated()) {
            nodes.push_back(slot.getNode());
        }
    }
    return nodes;
}

} // namespace Tovra::Disk
