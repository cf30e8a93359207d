#include "Filesystem/Ntfs/NTFSExtentClusterServer.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Status/ClassLog.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSExtentClusterServer";
constexpr const char* kSource = "src/Filesystem/NTFSExtentClusterServer";
constexpr std::uint64_t kBitmapFile = 6;
} // namespace

NTFSExtentClusterServer::NTFSExtentClusterServer(NTFSStreamServer* streamServer) : NTFSClusterServer(streamServer) {}

NTFSExtentClusterServer::~NTFSExtentClusterServer()
{
    try {
        if (!flush())
            writeClassLog(kClassName, 3, "Bitmap not written\n");
    } catch (const Core::GeneralException&) {
        writeClassLog(kClassName, 3, "Bitmap not written\n");
    }
}

bool NTFSExtentClusterServer::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    if (!NTFSClusterServer::detect())
        return false;
    // This server's zone ends on its last cluster, one past the base's end.
    std::int64_t zoneFirst = mftZoneStart_;
    std::int64_t zoneLast = mftZoneEnd_;
    bitmapStreamHandle_ = streamServer_->getStreamHandle(kBitmapFile, 0x80, u"");
    if (!bitmapStreamHandle_.hasAttribute())
        return false;
    const std::uint64_t total = filesystem_->getTotalClusters();
    NTFSBitmap bitmap(bitmapStreamHandle_, total, false);
    if (!bitmap.detect())
        return false;
    bool zoneFound = false;
    std::uint64_t first = 0;
    for (std::uint64_t from = 0; from < total;) {
        const std::uint64_t length = bitmap.findNextForwardRunClear(from, first);
        if (length == 0 || first >= total)
            break;
        const auto r = static_cast<std::int64_t>(first);
        const auto e = static_cast<std::int64_t>(first + length);
        from = first + length;
        if (!zoneFound && r <= zoneLast && e > zoneFirst) {
            zoneFound = true;
            const std::int64_t low = std::max(r, zoneFirst);
            const std::int64_t high = std::min(e, zoneLast + 1);
            zoneRunStart_ = low;
            zoneRunLength_ = static_cast<std::uint64_t>(high - low);
            zoneFirst = low;
            zoneLast = high - 1;
            if (r < low)
                freeExtents_.push_back({r, static_cast<std::uint64_t>(low - r)});
            if (high < e)
                freeExtents_.push_back({high, static_cast<std::uint64_t>(e - high)});
            continue;
        }
        freeExtents_.push_back({r, length});
    }
    return true;
}

std::uint64_t NTFSExtentClusterServer::getFreeClusters() const
{
    std::uint64_t free = 0;
    for (const FreeExtent& extent : freeExtents_)
        free += extent.count;
    return free;
}

std::uint64_t NTFSExtentClusterServer::getTotalClusters() const
{
    return filesystem_ ? filesystem_->getTotalClusters() : 0;
}

void NTFSExtentClusterServer::checkAvailable(std::uint64_t count) const
{
    if (getFreeClusters() + zoneRunLength_ <= minimumFreeClusters_ + count)
        throwNTFSDiskFull(kSource, __LINE__, 0);
}

bool NTFSExtentClusterServer::allocate(NTFSExtentList& list, std::uint64_t count, const std::int64_t*)
{
    Core::TraceScope trace(kClassName, "allocate to extent list");
    checkAvailable(count);
    dirty_ = true;
    const std::int64_t end = list.getStartVcn() + list.getVirtualLength();
    while (count != 0 && !freeExtents_.empty()) {
        FreeExtent& front = freeExtents_.front();
        const std::uint64_t k = std::min(count, front.count);
        list.appendExtent(front.lcn, static_cast<std::int64_t>(k), false, true);
        front.lcn += static_cast<std::int64_t>(k);
        front.count -= k;
        if (front.count == 0)
            freeExtents_.pop_front();
        count -= k;
    }
    if (count == 0)
        return true;
    if (count > zoneRunLength_) {
        std::int64_t released = 0;
        list.releaseAllocation(end, released);
        throwNTFSDiskFull(kSource, __LINE__, 0);
    }
    zoneRunLength_ -= count;
    list.appendExtent(zoneRunStart_ + static_cast<std::int64_t>(zoneRunLength_), static_cast<std::int64_t>(count),
                      false, true);
    return true;
}

bool NTFSExtentClusterServer::allocate(std::uint64_t& count, std::int64_t& lcn, const std::int64_t*)
{
    Core::TraceScope trace(kClassName, "allocate - anywhere using hint");
    lcn = -1;
    checkAvailable(count);
    dirty_ = true;
    if (!freeExtents_.empty()) {
        FreeExtent& front = freeExtents_.front();
        count = std::min(count, front.count);
        lcn = front.lcn;
        front.lcn += static_cast<std::int64_t>(count);
        front.count -= count;
        if (front.count == 0)
            freeExtents_.pop_front();
    } else if (count < zoneRunLength_) {
        zoneRunLength_ -= count;
        lcn = zoneRunStart_ + static_cast<std::int64_t>(zoneRunLength_);
    }
    if (lcn == -1)
        throwNTFSDiskFull(kSource, __LINE__, 0);
    return true;
}

bool NTFSExtentClusterServer::allocate(std::int64_t lcn, std::uint64_t count)
{
    Core::TraceScope trace(kClassName, "allocate - at specific location");
    dirty_ = true;
    const auto end = lcn + static_cast<std::int64_t>(count);
    auto it = std::find_if(freeExtents_.begin(), freeExtents_.end(), [lcn, end](const FreeExtent& e) {
        return e.lcn <= lcn && end <= e.lcn + static_cast<std::int64_t>(e.count);
    });
    if (it == freeExtents_.end())
        return false;
    const std::int64_t oldEnd = it->lcn + static_cast<std::int64_t>(it->count);
    if (lcn > it->lcn) {
        it->count = static_cast<std::uint64_t>(lcn - it->lcn);
        if (end < oldEnd)
            freeExtents_.insert(std::next(it), {end, static_cast<std::uint64_t>(oldEnd - end)});
    } else {
        it->lcn = end;
        it->count = static_cast<std::uint64_t>(oldEnd - end);
        if (it->count == 0)
            freeExtents_.erase(it);
    }
    return true;
}

bool NTFSExtentClusterServer::allocateAt(NTFSExtentList& list, std::int64_t lcn, std::uint64_t count)
{
    Core::TraceScope trace(kClassName, "allocateAt");
    if (freeExtents_.empty())
        throwNTFSDiskFull(kSource, __LINE__, 0);
    if (!allocate(lcn, count))
        return false;
    list.appendExtent(lcn, static_cast<std::int64_t>(count), false, true);
    return true;
}

bool NTFSExtentClusterServer::allocateFromMFTZone(NTFSExtentList& list, std::uint64_t count)
{
    Core::TraceScope trace(kClassName, "allocateFromMFTZone");
    const std::int64_t end = list.getStartVcn() + list.getVirtualLength();
    if (zoneRunLength_ != 0) {
        dirty_ = true;
        const std::uint64_t n = std::min(zoneRunLength_, count);
        list.appendExtent(zoneRunStart_, static_cast<std::int64_t>(n), false, true);
        zoneRunStart_ += static_cast<std::int64_t>(n);
        zoneRunLength_ -= n;
        count -= n;
        if (count == 0)
            return true;
    }
    return allocateRestOfZoneRequest(list, count, end);
}

void NTFSExtentClusterServer::deallocate(NTFSExtentList& list, NTFSExtentList::Position first,
                                         NTFSExtentList::Position last)
{
    for (auto it = first; it != last && it != list.end(); ++it)
        if (!it->second->isVirtual())
            deallocate(it->second->getLcn(), static_cast<std::uint64_t>(it->second->getLength()));
}

bool NTFSExtentClusterServer::deallocate(std::int64_t lcn, std::uint64_t count)
{
    Core::TraceScope trace(kClassName, "deallocate - at specific location");
    if (count == 0)
        return true;
    dirty_ = true;
    const auto end = lcn + static_cast<std::int64_t>(count);
    const auto endOf = [](const FreeExtent& e) { return e.lcn + static_cast<std::int64_t>(e.count); };
    auto next =
        std::find_if(freeExtents_.begin(), freeExtents_.end(), [end](const FreeExtent& e) { return e.lcn >= end; });
    auto previous = next == freeExtents_.begin() ? freeExtents_.end() : std::prev(next);
    const bool joinsPrevious = previous != freeExtents_.end() && endOf(*previous) == lcn;
    if (next != freeExtents_.end() && next->lcn == end) {
        next->lcn = lcn;
        next->count += count;
        if (joinsPrevious) {
            previous->count += next->count;
            freeExtents_.erase(next);
        }
    } else if (joinsPrevious) {
        previous->count += count;
    } else {
        freeExtents_.insert(next, {lcn, count});
    }
    return true;
}

bool NTFSExtentClusterServer::areClustersFreeAt(std::int64_t lcn, std::uint64_t count)
{
    const auto end = lcn + static_cast<std::int64_t>(count);
    return std::any_of(freeExtents_.begin(), freeExtents_.end(), [lcn, end](const FreeExtent& e) {
        return e.lcn <= lcn && end <= e.lcn + static_cast<std::int64_t>(e.count);
    });
}

bool NTFSExtentClusterServer::areClustersAllocatedAt(std::int64_t lcn, std::uint64_t count)
{
    const auto end = lcn + static_cast<std::int64_t>(count);
    std::int64_t gap = 0;
    for (const FreeExtent& e : freeExtents_) {
        if (lcn >= gap && end <= e.lcn)
            return true;
        gap = e.lcn + static_cast<std::int64_t>(e.count);
    }
    return false;
}

bool NTFSExtentClusterServer::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    if (!dirty_)
        return true;
    const std::shared_ptr<NTFSAttribute>& stream = bitmapStreamHandle_.getAttribute();
    if (!stream)
        return false;
    const auto total = static_cast<std::int64_t>(filesystem_->getTotalClusters());
    const std::int64_t zoneEnd = zoneRunStart_ + static_cast<std::int64_t>(zoneRunLength_);
    // Every cluster outside the free runs and the zone run is in use.
    NTFSExtentList used(filesystem_, 0);
    const auto addUsed = [&used, this, zoneEnd](std::int64_t from, std::int64_t to) {
        const auto add = [&used](std::int64_t a, std::int64_t b) {
            if (a < b)
                used.appendExtent(a, b - a, false, true);
        };
        if (zoneRunLength_ != 0 && zoneRunStart_ < to && zoneEnd > from) {
            add(from, zoneRunStart_);
            add(zoneEnd, to);
        } else {
            add(from, to);
        }
    };
    std::int64_t gap = 0;
    for (const FreeExtent& e : freeExtents_) {
        addUsed(gap, e.lcn);
        gap = e.lcn + static_cast<std::int64_t>(e.count);
    }
    addUsed(gap, total);
    const std::uint64_t length = stream->getLength();
    if (!stream->setRangeToValue(0, 0, length, true))
        return false;
    if (static_cast<std::uint64_t>(total) < length * 8)
        used.appendExtent(total, static_cast<std::int64_t>(length * 8) - total, false, true);
    used.writeBitsToStream(*stream, true);
    if (!stream->flush())
        return false;
    dirty_ = false;
    return true;
}

} // namespace Tovra::Filesystem
