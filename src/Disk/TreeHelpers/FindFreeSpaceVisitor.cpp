#include "Disk/TreeHelpers/FindFreeSpaceVisitor.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <algorithm>
#include <cstdlib>

namespace Tovra::Disk {

using Utilities::PropertySet;

namespace {

constexpr const char* kClassName = "FindFreeSpaceVisitor";

// The extent's values in blocks; an absent one reads as -1 bytes.
struct ExtentBlocks {
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    bool hasPreferred = false;
    std::int64_t preferred = 0;
    bool hasStart = false;
    std::int64_t start = 0;
    bool hasPreferredStart = false;
    std::int64_t preferredStart = 0;
};

ExtentBlocks extentBlocks(const VolumeProperties& p, std::uint64_t x, std::int64_t bytesPerBlock)
{
    ExtentBlocks e;
    const auto blocks = [bytesPerBlock](std::uint64_t bytes) { return static_cast<std::int64_t>(bytes) / bytesPerBlock; };
    if (x >= p.numberOfExtents()) {
        e.minimum = blocks(VolumeProperties::kUnavailable);
        e.maximum = e.minimum;
        return e;
    }
    e.minimum = blocks(p.getExtentMinimumSize(x));
    e.maximum = blocks(p.getExtentMaximumSize(x));
    e.hasPreferred = p.isExtentPreferredSizeAvailable(x);
    e.preferred = e.hasPreferred ? blocks(p.getExtentPreferredSize(x)) : 0;
    e.hasStart = p.isExtentStartAvailable(x);
    e.start = e.hasStart ? blocks(p.getExtentStart(x)) : 0;
    e.hasPreferredStart = p.isExtentPreferredStartAvailable(x);
    e.preferredStart = e.hasPreferredStart ? blocks(p.getExtentPreferredStart(x)) : 0;
    return e;
}

} // namespace

FindFreeSpaceVisitor::FindFreeSpaceVisitor(std::uint64_t extentIndex, const PropertySet& set,
                                           std::int64_t bytesPerBlock)
    : mProperties(set), mExtentIndex(extentIndex), mBytesPerBlock(bytesPerBlock > 0 ? bytesPerBlock : 512)
{
    Core::TraceScope scope(kClassName, "ctor");
}

FindFreeSpaceVisitor::~FindFreeSpaceVisitor() = default;

bool FindFreeSpaceVisitor::handlePartitionNodePre(PartitionNode& container)
{
    mContainers.push_back(mCurrent);
    mCurrent = &container;
    return true;
}

void FindFreeSpaceVisitor::handlePartitionNodePost(PartitionNode&)
{
    if (!mContainers.empty()) {
        mCurrent = mContainers.back();
        mContainers.pop_back();
    }
}

void FindFreeSpaceVisitor::handlePartitionNode(PartitionNode& leaf)
{
    if (!isSearching() || leaf.getRole() != PartitionNodeRole::FreeSpace || mCurrent == nullptr) {
        return;
    }
    std::int64_t overhead = 0;
    bool fillToEnd = false;
    const bool needContainer = needToCreateVolumeContainer(overhead, fillToEnd);
    addFreeSpace(mCurrent, leaf.getStart(), leaf.getEnd(), needContainer, overhead, fillToEnd,
                 mProperties.getAllocateType(), false, nullptr, 0, 0);
}

std::int64_t FindFreeSpaceVisitor::roundStart(std::int64_t block, std::int64_t, bool) { return block; }
std::int64_t FindFreeSpaceVisitor::roundEnd(std::int64_t block, std::int64_t) { return block; }
std::int64_t FindFreeSpaceVisitor::adjustPreferredSize(std::int64_t blocks) { return blocks; }
bool FindFreeSpaceVisitor::isSearching() { return true; }
bool FindFreeSpaceVisitor::needToCreateVolumeContainer(std::int64_t&, bool&) { return false; }
bool FindFreeSpaceVisitor::offsetVolumeStart() { return true; }
bool FindFreeSpaceVisitor::acceptFreeSpace(FreeSpaceCandidate&) { return true; }

void FindFreeSpaceVisitor::addFreeSpace(PartitionNode* container, std::int64_t a, std::int64_t b, bool needContainer,
                                        std::int64_t overhead, bool fillToEnd, std::uint32_t allocateType,
                                        bool needsAcceptance, PartitionNode* owner, std::uint64_t ownerIndex,
                                        std::int64_t ownerOffset)
{
    const std::int64_t h = static_cast<std::int64_t>(container->getBlockDevice()->getAbsoluteLba(0));
    const ExtentBlocks x = extentBlocks(mProperties, mExtentIndex, mBytesPerBlock);
    const std::int64_t L = x.minimum;
    const std::int64_t M = x.maximum;
    const bool offset = offsetVolumeStart();

    // 1. The region's own start.
    std::int64_t t = 0;
    std::int64_t v = a;
    if (needContainer) {
        t = roundStart(h + a, h + a, false) - h;
        v = t + overhead;
    }
    v = roundStart(h + v, h + v, offset) - h;
    bool fixed = false;

    if (x.hasStart) {
        // 2. A fixed start must lie in the region.
        const std::int64_t F = x.start;
        if (F < h + a || F >= h + b) {
            return;
        }
        v = F - h;
        fixed = true;
        if (needContainer) {
            t = std::min(v - 1, roundStart(F - 1, h + a, false) - h);
            if (t < a || t >= b) {
                return;
            }
        }
    } else if (x.hasPreferredStart && h + a <= x.preferredStart && x.preferredStart < h + b) {
        // 3. A preferred start in the region, kept where the volume fits.
        const std::int64_t Q = x.preferredStart;
        const std::int64_t savedV = v;
        const std::int64_t savedT = t;
        v = roundStart(Q, h + a, offset) - h;
        fixed = true;
        if (b - v < L && L <= b) {
            v = roundStart(h + std::max(a, b - L), h + a, offset) - h;
        }
        if (b - v < L) {
            fixed = false;
            v = savedV;
        } else if (needContainer) {
            t = roundStart(h + v - 1, h + a, false) - h;
            if (t >= v) {
                v = roundStart(h + t + overhead, h + t + overhead, offset) - h;
            }
            if (t < a || t >= b || v >= b) {
                fixed = false;
                v = savedV;
                t = savedT;
            }
        }
    }

    // 4. What is left behind the start.
    if (v < 0 || v >= b) {
        return;
    }
    const std::int64_t avail = b - v;
    if (avail < L) {
        return;
    }
    const std::int64_t target = x.hasPreferred ? x.preferred : M;
    const std::int64_t targetCap = std::min(target, avail);
    const std::int64_t maxCap = std::min(M, avail);

    // 5. Anchored at the region's end or at its start.
    const bool atEnd = !fixed && avail > target
                       && ((x.hasPreferredStart && h + b <= x.preferredStart)
                           || (!x.hasPreferredStart && allocateType == 1));
    std::int64_t size = 0;
    if (!atEnd) {
        size = roundEnd(h + v + targetCap, h + b) - h - v;
        // Sizes are bytes; the region counts in the disk's blocks.
        const auto block = static_cast<std::uint64_t>(mBytesPerBlock);
        if (mProperties.isMaximumSizeAvailable()
            && mProperties.getMaximumSize() < static_cast<std::uint64_t>(size) * block) {
            size = static_cast<std::int64_t>(mProperties.getMaximumSize() / block);
        }
        if (mProperties.isMinimumSizeAvailable()
            && mProperties.getMinimumSize() > static_cast<std::uint64_t>(size) * block
            && mProperties.getMinimumSize() <= static_cast<std::uint64_t>(avail) * block) {
            size = static_cast<std::int64_t>((mProperties.getMinimumSize() + block - 1) / block);
        }
    } else {
        const std::int64_t I = roundEnd(h + b, h + b);
        v = roundStart(std::max(h + v, I - target), std::max(h + v, I - maxCap), offset) - h;
        if (needContainer) {
            if (t > v) {
                v = roundStart(h + t + overhead, h + t + overhead, offset) - h;
            } else if (!fillToEnd) {
                t = roundStart(h + v, h + a, false) - h;
                if (t >= v) {
                    v = roundStart(h + t + overhead, h + t + overhead, offset) - h;
                }
            }
        }
        size = I - h - v;
    }
    if (size < L) {
        return;
    }

    FreeSpaceCandidate candidate;
    candidate.container = container;
    candidate.start = v;
    candidate.size = size;
    candidate.regionSize = b - a;
    candidate.containerBase = h;
    candidate.needContainer = needContainer;
    candidate.needsAcceptance = needsAcceptance;
    candidate.owner = owner;
    candidate.ownerIndex = ownerIndex;
    candidate.ownerOffset = ownerOffset;
    if (needContainer) {
        candidate.newContainerStart = t;
        candidate.overhead = overhead;
        candidate.start = v - t;
        candidate.newContainerSize = fillToEnd ? roundEnd(h + b, h + b) - t - h : size + v - t;
    }
    if (needsAcceptance && !acceptFreeSpace(candidate)) {
        return;
    }
    mCandidates.push_back(candidate);
}

bool FindFreeSpaceVisitor::selectFreeSpace(std::uint64_t extentIndex, const std::vector<FreeSpaceCandidate>& candidates,
                                           const PropertySet& set, FreeSpaceCandidate& chosen)
{
    Core::TraceScope scope(kClassName, "selectFreeSpace");
    if (candidates.empty()) {
        return false;
    }
    const VolumeProperties p(set);
    const ExtentBlocks x = extentBlocks(p, extentIndex, mBytesPerBlock);
    std::vector<FreeSpaceCandidate> left = candidates;

    if (!x.hasStart && x.hasPreferredStart) {
        const std::int64_t Q = x.preferredStart;
        std::stable_sort(left.begin(), left.end(), [Q](const FreeSpaceCandidate& l, const FreeSpaceCandidate& r) {
            const std::int64_t dl = std::llabs(l.containerBase + l.start - Q);
            const std::int64_t dr = std::llabs(r.containerBase + r.start - Q);
            if (dl != dr) {
                return dl < dr;
            }
            return l.containerBase + l.start < r.containerBase + r.start;
        });
        left.resize(1);
    }
    if (p.findFirst() && left.size() > 1) {
        left.resize(1);
    }
    if (p.findLast() && left.size() > 1) {
        left.erase(left.begin(), left.end() - 1);
    }
    if (x.hasPreferred) {
        const std::int64_t e = adjustPreferredSize(x.preferred);
        std::vector<FreeSpaceCandidate> kept{left.front()};
        std::int64_t g = std::min(e, left.front().size);
        for (std::size_t i = 1; i < left.size(); ++i) {
            const FreeSpaceCandidate& c = left[i];
            if (c.size < g) {
                continue;
            }
            if (c.size > g && g < e) {
                kept.clear();
                kept.push_back(c);
                g = std::min(e, c.size);
                continue;
            }
            kept.push_back(c);
        }
        left = std::move(kept);
    }
    const auto leftover = [](const FreeSpaceCandidate& c) {
        return c.regionSize - c.size - (c.needContainer ? c.overhead : 0);
    };
    if (p.findBestFit() || p.findWorstFit()) {
        // By leftover, ascending for the best fit, descending for the worst;
        // equal leftovers put the larger size first.
        const bool best = p.findBestFit();
        std::stable_sort(left.begin(), left.end(), [&](const FreeSpaceCandidate& l, const FreeSpaceCandidate& r) {
            if (leftover(l) != leftover(r)) {
                return best ? leftover(l) < leftover(r) : leftover(l) > leftover(r);
            }
            return l.size > r.size;
        });
    }
    chosen = left.front();
    return true;
}

} // namespace Tovra::Disk
