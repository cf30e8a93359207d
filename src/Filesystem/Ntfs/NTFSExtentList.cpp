#include "Filesystem/Ntfs/NTFSExtentList.h"

#include "Core/Assert.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSClusterServer.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSVirtualExtent.h"
#include "Utilities/Codecs/LengthEncoding.h"

#include <ostream>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSource = "src/Filesystem/NTFSExtentList";

std::uint32_t runSize(const NTFSExtent& extent, std::int64_t previousLcn)
{
    Utilities::RunLengthEncoding codec;
    extent.initialiseRunLengthEncoding(previousLcn, codec);
    return codec.getEncodedLength();
}

} // namespace

NTFSExtentList::NTFSExtentList() = default;

NTFSExtentList::NTFSExtentList(NTFSFilesystem* filesystem, std::int64_t startVcn, std::int64_t virtualLength,
                               std::int64_t allocationHint)
    : filesystem_(filesystem), startVcn_(startVcn), virtualLength_(virtualLength), allocationHint_(allocationHint)
{
}

NTFSExtentList::~NTFSExtentList() = default;

std::shared_ptr<NTFSExtent> NTFSExtentList::makeExtent(bool isVirtual, std::int64_t startVcn, std::int64_t length,
                                                       std::int64_t lcn) const
{
    if (isVirtual)
        return std::make_shared<NTFSVirtualExtent>(filesystem_, startVcn, length, lcn);
    return std::make_shared<NTFSRealExtent>(filesystem_, startVcn, length, lcn);
}

bool NTFSExtentList::detect(NTFSNonResidentAttributeRange* range)
{
    range_ = range;
    const std::uint32_t length = range->getValueLength();
    return decodeAndLoadExtentsFromMappingPairsArray(
        range->getValue(), static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 0xFFFF)));
}

bool NTFSExtentList::decodeAndLoadExtentsFromMappingPairsArray(const std::uint8_t* bytes, std::uint16_t length)
{
    std::int64_t vcn = startVcn_;
    std::int64_t lastLogicalLcn = 0;
    std::int64_t lastNextLcn = 0;
    const std::uint8_t* cursor = bytes;
    const std::uint8_t* end = bytes + length;
    while (cursor < end && *cursor != 0) {
        Utilities::RunLengthEncoding codec;
        if (!codec.decode(cursor, static_cast<std::uint16_t>(end - cursor)))
            return false;
        if (!codec.isSparse() && codec.getOffset() == -1 && filesystem_ &&
            codec.getLength() == filesystem_->getNumberSectors())
            return true;
        const bool sparse = codec.isSparse();
        std::shared_ptr<NTFSExtent> extent = makeExtent(sparse, 0, 0, 0);
        std::int64_t next = 0;
        if (!extent->initialiseFromRunLengthEncoding(vcn, lastLogicalLcn, lastNextLcn, codec) ||
            __builtin_add_overflow(vcn, extent->getLength(), &next) ||
            __builtin_add_overflow(extent->getLcn(), extent->getLogicalLength(), &lastNextLcn))
            return false;
        if (!sparse)
            lastLogicalLcn = extent->getLcn();
        extents_.emplace_hint(extents_.end(), vcn, extent);
        vcn = next;
    }
    return true;
}

bool NTFSExtentList::checkMappingPairsArray(const std::uint8_t* bytes, std::uint16_t length)
{
    const bool mayBeSparse = range_ && range_->isCompressedOrSparse();
    const std::uint64_t record = range_ && range_->getMFTRecord() ? range_->getMFTRecord()->getRecordNumber() : ~0ull;
    std::int64_t vcn = startVcn_;
    std::int64_t lcn = 0;
    const std::uint8_t* cursor = bytes;
    const std::uint8_t* end = bytes + length;
    while (cursor < end && *cursor != 0) {
        Utilities::RunLengthEncoding codec;
        if (!codec.decode(cursor, static_cast<std::uint16_t>(end - cursor)))
            return false;
        if (codec.isSparse()) {
            if (!mayBeSparse && record != 8)
                throwNTFSUnexpectedError(kSource, __LINE__);
        } else {
            if (__builtin_add_overflow(lcn, codec.getOffset(), &lcn))
                return false;
            if (lcn == 0 && !((record == 7 && vcn == 0) || record == 8))
                throwNTFSUnexpectedError(kSource, __LINE__);
        }
        if (__builtin_add_overflow(vcn, static_cast<std::int64_t>(codec.getLength()), &vcn))
            return false;
    }
    return true;
}

bool NTFSExtentList::encodeAndSaveExtentsToMappingPairsArray(std::uint8_t* bytes, std::uint16_t length)
{
    std::int64_t previousLcn = 0;
    std::uint8_t* cursor = bytes;
    std::uint8_t* end = bytes + length;
    for (const auto& [vcn, extent] : extents_) {
        if (cursor >= end)
            break;
        Utilities::RunLengthEncoding codec;
        extent->initialiseRunLengthEncoding(previousLcn, codec);
        if (!codec.encode(cursor, static_cast<std::uint16_t>(end - cursor)))
            Core::assertionFailed(kSource, __LINE__, "false");
        if (!extent->isVirtual())
            previousLcn = extent->getLcn();
    }
    if (cursor >= end)
        return false;
    *cursor = 0;
    return true;
}

bool NTFSExtentList::write(NTFSNonResidentAttributeRange* range)
{
    const std::uint32_t length = range->getValueLength();
    return encodeAndSaveExtentsToMappingPairsArray(range->getValue(),
                                                   static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 0xFFFF)));
}

std::uint32_t NTFSExtentList::getMappingPairsSize() const
{
    std::uint32_t size = 1;
    std::int64_t previousLcn = 0;
    for (const auto& [vcn, extent] : extents_) {
        size += runSize(*extent, previousLcn);
        if (!extent->isVirtual())
            previousLcn = extent->getLcn();
    }
    return size;
}

std::uint32_t NTFSExtentList::getCombinedMappingPairsSize(const NTFSExtentList& other, std::uint32_t limit) const
{
    std::uint32_t size = 1;
    std::int64_t previousLcn = 0;
    for (const ExtentMap* map : {&extents_, &other.extents_}) {
        for (const auto& [vcn, extent] : *map) {
            if (size >= limit)
                return size;
            size += runSize(*extent, previousLcn);
            if (!extent->isVirtual())
                previousLcn = extent->getLcn();
        }
    }
    return size;
}

void NTFSExtentList::checkExtentList() const
{
    if (extents_.empty())
        return;
    auto it = extents_.begin();
    if (it->second->getStartVcn() != startVcn_)
        Core::assertionFailed(kSource, __LINE__, "(*it)->getStartVcn() == startVcn");
    bool lastWasVirtual = false;
    std::int64_t endVcn = startVcn_;
    std::int64_t lastEndVcn = startVcn_;
    std::int64_t lastEndLcn = 0;
    bool first = true;
    for (; it != extents_.end(); ++it) {
        const NTFSExtent& extent = *it->second;
        if (!first && extent.isVirtual() && lastWasVirtual)
            Core::assertionFailed(kSource, __LINE__, "!((*it)->isVirtual()) || lastWasVirtual != (*it)->isVirtual()");
        const std::int64_t thisVcn = extent.getStartVcn();
        if (thisVcn != endVcn)
            Core::assertionFailed(kSource, __LINE__, "thisVcn == endVcn");
        if (thisVcn != lastEndVcn)
            Core::assertionFailed(kSource, __LINE__, "thisVcn == lastEndVcn");
        if (!first && extent.isVirtual() && extent.getLcn() != lastEndLcn)
            Core::assertionFailed(kSource, __LINE__, "thisLcn == lastEndLcn");
        endVcn = thisVcn + extent.getLength();
        lastEndVcn = endVcn;
        lastEndLcn = extent.getNextLcn();
        lastWasVirtual = extent.isVirtual();
        first = false;
    }
    if (endVcn - startVcn_ != virtualLength_)
        Core::assertionFailed(kSource, __LINE__, "( endVcn - startVcn ) == (S64)virtualLength");
    if (range_ && range_->isCompressedOrSparse()) {
        const std::int64_t granularity = std::int64_t{1} << (range_->getCompressionUnit() & 0x1F);
        if ((startVcn_ & (granularity - 1)) != 0 || (endVcn & (granularity - 1)) != 0)
            Core::assertionFailed(
                kSource, __LINE__,
                "!( startVcn & (boundaryGranularity - 1) ) && !( endVcn & (boundaryGranularity - 1) )");
    }
}

void NTFSExtentList::appendExtent(std::int64_t lcn, std::int64_t count, bool isVirtual, bool fresh)
{
    if (!extents_.empty()) {
        NTFSExtent& last = *extents_.rbegin()->second;
        if (isVirtual && last.isVirtual()) {
            last.setLength(last.getLength() + count);
            virtualLength_ += count;
            return;
        }
        if (!isVirtual && !last.isVirtual() && last.getNextLcn() == lcn) {
            const std::uint64_t valid = last.getValidLength();
            last.setLength(last.getLength() + count);
            if (fresh)
                last.setValidLength(valid);
            virtualLength_ += count;
            return;
        }
    }
    const std::int64_t vcn = startVcn_ + virtualLength_;
    std::shared_ptr<NTFSExtent> extent;
    if (isVirtual) {
        const std::int64_t chained = extents_.empty() ? 0 : extents_.rbegin()->second->getNextLcn();
        extent = makeExtent(true, vcn, count, chained != 0 ? chained : lcn);
    } else {
        extent = makeExtent(false, vcn, count, lcn);
        if (fresh)
            extent->setValidLength(0);
    }
    extents_.emplace_hint(extents_.end(), vcn, extent);
    virtualLength_ += count;
}

void NTFSExtentList::appendExtents(NTFSExtentList& other, std::uint32_t maximumSize)
{
    std::uint32_t size = getMappingPairsSize();
    std::int64_t chainBase = 0;
    for (const auto& [vcn, extent] : extents_)
        if (!extent->isVirtual())
            chainBase = extent->getLcn();
    if (!extents_.empty() && !other.extents_.empty()) {
        NTFSExtent& last = *extents_.rbegin()->second;
        const std::shared_ptr<NTFSExtent> first = other.extents_.begin()->second;
        const bool join = (last.isVirtual() && first->isVirtual()) ||
                          (!last.isVirtual() && !first->isVirtual() && last.getNextLcn() == first->getLcn());
        if (join) {
            std::int64_t previousLcn = 0;
            for (const auto& [vcn, extent] : extents_)
                if (!extent->isVirtual() && extent.get() != &last)
                    previousLcn = extent->getLcn();
            const std::uint32_t oldRun = runSize(last, previousLcn);
            auto joined =
                makeExtent(last.isVirtual(), last.getStartVcn(), last.getLength() + first->getLength(), last.getLcn());
            const std::uint32_t newRun = runSize(*joined, previousLcn);
            if (size - oldRun + newRun > maximumSize)
                return;
            last.setLength(last.getLength() + first->getLength());
            virtualLength_ += first->getLength();
            size = size - oldRun + newRun;
            other.extents_.erase(other.extents_.begin());
        } else if (first->isVirtual()) {
            first->setLcn(last.getNextLcn());
        }
    }
    while (!other.extents_.empty()) {
        const std::shared_ptr<NTFSExtent> extent = other.extents_.begin()->second;
        const std::uint32_t run = runSize(*extent, chainBase);
        if (size + run > maximumSize)
            return;
        other.extents_.erase(other.extents_.begin());
        extent->setStartVcn(startVcn_ + virtualLength_);
        virtualLength_ += extent->getLength();
        extents_.emplace_hint(extents_.end(), extent->getStartVcn(), extent);
        size += run;
        if (!extent->isVirtual())
            chainBase = extent->getLcn();
    }
}

bool NTFSExtentList::appendVirtualAllocation(std::int64_t baseLcn, std::int64_t count)
{
    appendExtent(baseLcn, count, true, true);
    return true;
}

bool NTFSExtentList::appendAllocation(std::int64_t count)
{
    NTFSClusterServer* clusters = filesystem_ ? filesystem_->getClusterServer() : nullptr;
    if (!clusters || count < 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    // After the last real extent, else from the list's hint.
    std::int64_t hint = allocationHint_;
    for (auto it = extents_.rbegin(); it != extents_.rend(); ++it) {
        if (!it->second->isVirtual()) {
            hint = it->second->getNextLcn();
            break;
        }
    }
    return clusters->allocate(*this, static_cast<std::uint64_t>(count), &hint);
}

bool NTFSExtentList::appendAllocationFromMFTZone(std::int64_t count)
{
    NTFSClusterServer* clusters = filesystem_ ? filesystem_->getClusterServer() : nullptr;
    if (!clusters || count < 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    return clusters->allocateFromMFTZone(*this, static_cast<std::uint64_t>(count));
}

bool NTFSExtentList::allocateContiguouslyAt(std::int64_t lcn, std::int64_t count)
{
    NTFSClusterServer* clusters = filesystem_ ? filesystem_->getClusterServer() : nullptr;
    if (!clusters || count < 0)
        return false;
    return clusters->allocateAt(*this, lcn, static_cast<std::uint64_t>(count));
}

void NTFSExtentList::releaseAllocation(std::int64_t vcn, std::int64_t& released)
{
    NTFSClusterServer* clusters = filesystem_ ? filesystem_->getClusterServer() : nullptr;
    if (!clusters)
        throwNTFSUnexpectedError(kSource, __LINE__);
    released = 0;
    std::shared_ptr<NTFSExtentList> tail = splitAtVcn(vcn);
    if (!tail)
        return;
    for (const auto& [start, extent] : tail->extents_)
        if (!extent->isVirtual())
            released += extent->getLength();
    clusters->deallocate(*tail, tail->begin(), tail->end());
}

void NTFSExtentList::writeBitsToStream(NTFSAttribute& bitmap, bool cached)
{
    const auto byteAt = [&bitmap, cached](std::uint64_t offset, std::uint8_t mask) {
        std::uint8_t byte = 0;
        if (bitmap.readAt(offset, &byte, 1, cached) != 1)
            throwNTFSUnexpectedError(kSource, __LINE__);
        byte = static_cast<std::uint8_t>(byte | mask);
        if (bitmap.writeAt(offset, &byte, 1, cached) != 1)
            throwNTFSUnexpectedError(kSource, __LINE__);
    };
    for (const auto& [start, extent] : extents_) {
        auto bit = static_cast<std::uint64_t>(extent->getLcn());
        const std::uint64_t end = bit + static_cast<std::uint64_t>(extent->getLength());
        if (bit % 8 != 0 && bit < end) {
            const std::uint64_t stop = std::min(end, (bit / 8 + 1) * 8);
            byteAt(bit / 8, static_cast<std::uint8_t>(((1u << (stop - bit)) - 1) << (bit % 8)));
            bit = stop;
        }
        if (end - bit >= 8) {
            if (!bitmap.setRangeToValue(0xFF, bit / 8, (end - bit) / 8, cached))
                throwNTFSUnexpectedError(kSource, __LINE__);
            bit += (end - bit) / 8 * 8;
        }
        if (bit < end)
            byteAt(bit / 8, static_cast<std::uint8_t>((1u << (end - bit)) - 1));
    }
}

void NTFSExtentList::releaseAllocationRange(std::int64_t vcn, std::int64_t count, std::int64_t& released)
{
    released = 0;
    NTFSClusterServer* clusters = filesystem_ ? filesystem_->getClusterServer() : nullptr;
    const std::int64_t end = startVcn_ + virtualLength_;
    // A run at the start or at the end of the list only.
    if (!clusters || count < 0 || vcn < startVcn_ || vcn + count > end || (vcn != startVcn_ && vcn + count != end))
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (count == 0 || extents_.empty())
        return;
    const Position first = createExtentBoundaryAt(vcn);
    Position last = extents_.end();
    if (vcn + count < end) {
        last = createExtentBoundaryAt(vcn + count);
        startVcn_ = vcn + count;
    }
    for (auto it = first; it != last; ++it)
        released += it->second->getLogicalLength();
    clusters->deallocate(*this, first, last);
    extents_.erase(first, last);
    virtualLength_ -= count;
}

void NTFSExtentList::replaceAllocationRange(std::int64_t vcn, std::int64_t count, bool makeVirtual,
                                            std::int64_t& change)
{
    change = 0;
    if (count <= 0)
        return;
    NTFSClusterServer* clusters = filesystem_ ? filesystem_->getClusterServer() : nullptr;
    if (!clusters || vcn < startVcn_ || vcn + count > startVcn_ + virtualLength_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    createExtentBoundaryAt(vcn);
    createExtentBoundaryAt(vcn + count);
    Position first = extents_.find(vcn);
    if (first == extents_.end())
        throwNTFSUnexpectedError(kSource, __LINE__);
    Position last = first;
    while (last != extents_.end() && last->first < vcn + count)
        ++last;
    std::int64_t previousEnd = 0;
    for (auto it = extents_.begin(); it != first; ++it)
        if (!it->second->isVirtual())
            previousEnd = it->second->getNextLcn();
    if (makeVirtual) {
        for (auto it = first; it != last; ++it) {
            if (it->second->isVirtual())
                continue;
            clusters->deallocate(it->second->getLcn(), static_cast<std::uint64_t>(it->second->getLength()));
            change -= it->second->getLength();
        }
        extents_.erase(first, last);
        extents_.emplace(vcn, makeExtent(true, vcn, count, previousEnd));
    } else {
        // Every sparse part gets clusters, or none does.
        std::vector<std::pair<std::int64_t, std::shared_ptr<NTFSExtentList>>> taken;
        std::int64_t hint = previousEnd;
        try {
            for (auto it = first; it != last; ++it) {
                if (!it->second->isVirtual()) {
                    hint = it->second->getNextLcn();
                    continue;
                }
                auto runs = std::make_shared<NTFSExtentList>(filesystem_, it->first);
                taken.emplace_back(it->first, runs);
                clusters->allocate(*runs, static_cast<std::uint64_t>(it->second->getLength()), &hint);
                hint = runs->extents_.rbegin()->second->getNextLcn();
            }
        } catch (const XNTFSDiskFull&) {
            for (const auto& [at, runs] : taken)
                clusters->deallocate(*runs, runs->begin(), runs->end());
            throw;
        }
        for (const auto& [at, runs] : taken) {
            extents_.erase(at);
            for (const auto& [next, extent] : runs->extents_) {
                extent->setValidLength(0);
                extents_.emplace(next, extent);
                change += extent->getLength();
            }
        }
    }
    mergeAdjacentExtents();
    // A sparse range joins a sparse extent before it.
    Position keep;
    if (!findExtent(vcn, keep))
        return;
    if (makeVirtual && keep != extents_.begin() && keep->second->getStartVcn() == vcn &&
        std::prev(keep)->second->isVirtual()) {
        const Position before = std::prev(keep);
        before->second->setLength(before->second->getLength() + keep->second->getLength());
        extents_.erase(keep);
    }
    // Tidy after the last extent of the range: a sparse one absorbs the
    // sparse extents after it; after a real one they chain from its end.
    if (!findExtent(vcn + count - 1, keep))
        return;
    for (Position next = std::next(keep); next != extents_.end() && next->second->isVirtual();) {
        if (keep->second->isVirtual()) {
            keep->second->setLength(keep->second->getLength() + next->second->getLength());
            next = extents_.erase(next);
        } else {
            next->second->setLcn(keep->second->getNextLcn());
            ++next;
        }
    }
}

NTFSExtentList::Position NTFSExtentList::createExtentBoundaryAt(std::int64_t vcn)
{
    if (extents_.empty() || vcn == startVcn_ + virtualLength_)
        return extents_.end();
    if (vcn == startVcn_)
        return extents_.begin();
    Position position;
    if (!findExtent(vcn, position))
        Core::assertionFailed(kSource, __LINE__, "false");
    NTFSExtent& extent = *position->second;
    if (extent.getStartVcn() == vcn)
        return position;
    const std::int64_t head = vcn - extent.getStartVcn();
    const std::int64_t tail = extent.getLength() - head;
    extent.setLength(head);
    return extents_.emplace_hint(std::next(position), vcn,
                                 makeExtent(extent.isVirtual(), vcn, tail, extent.getNextLcn()));
}

void NTFSExtentList::moveTail(Position from, NTFSExtentList& other)
{
    while (from != extents_.end()) {
        other.extents_.emplace_hint(other.extents_.end(), from->first, from->second);
        from = extents_.erase(from);
    }
}

std::shared_ptr<NTFSExtentList> NTFSExtentList::splitAtVcn(std::int64_t vcn)
{
    Position position;
    if (!findExtent(vcn, position))
        return {};
    // The extent is cut at the VCN while the list still reaches past it.
    if (position->second->getStartVcn() < vcn)
        position = createExtentBoundaryAt(vcn);
    auto rest = std::make_shared<NTFSExtentList>(filesystem_, vcn, startVcn_ + virtualLength_ - vcn, 0);
    virtualLength_ = vcn - startVcn_;
    moveTail(position, *rest);
    return rest;
}

std::shared_ptr<NTFSExtentList> NTFSExtentList::splitAtSize(std::uint32_t maximumSize)
{
    std::uint32_t size = 1;
    std::int64_t previousLcn = 0;
    Position overflow = extents_.end();
    for (auto it = extents_.begin(); it != extents_.end(); ++it) {
        size += runSize(*it->second, previousLcn);
        if (size > maximumSize) {
            overflow = it;
            break;
        }
        if (!it->second->isVirtual())
            previousLcn = it->second->getLcn();
    }
    if (overflow == extents_.end())
        return {};
    Position cut = overflow;
    if (range_ && range_->isCompressedOrSparse()) {
        const std::int64_t mask =
            range_->getCompressionUnit() != 0 ? (std::int64_t{1} << (range_->getCompressionUnit() & 0x1F)) - 1 : -1;
        auto startsUnit = [mask](const NTFSExtent& e) { return (e.getStartVcn() & mask) == 0; };
        auto stepBackOverRealNonStarts = [&](Position it) {
            while (it != extents_.begin() && !it->second->isVirtual() && !startsUnit(*it->second))
                --it;
            return it;
        };
        if (overflow->second->isVirtual()) {
            cut = overflow;
            while (cut != extents_.begin() && cut->second->isVirtual())
                --cut;
            if (cut == extents_.begin())
                Core::assertionFailed(kSource, __LINE__, "it != extentMap->begin()");
            cut = stepBackOverRealNonStarts(cut);
            if (cut == extents_.begin())
                Core::assertionFailed(kSource, __LINE__, "it != extentMap->begin()");
        } else if (overflow != extents_.begin() && !std::prev(overflow)->second->isVirtual() &&
                   !startsUnit(*overflow->second)) {
            cut = stepBackOverRealNonStarts(overflow);
            if (cut == extents_.begin())
                Core::assertionFailed(kSource, __LINE__, "it != extentMap->begin()");
        }
        if (cut->second->isVirtual())
            ++cut;
    }
    return splitAtVcn(cut->second->getStartVcn());
}

void NTFSExtentList::mergeAdjacentExtents()
{
    if (extents_.empty())
        return;
    auto previous = extents_.begin();
    for (auto it = std::next(previous); it != extents_.end();) {
        NTFSExtent& before = *previous->second;
        NTFSExtent& extent = *it->second;
        if (before.isVirtual() == extent.isVirtual() && extent.getLcn() == before.getNextLcn()) {
            before.setLength(before.getLength() + extent.getLength());
            it = extents_.erase(it);
        } else {
            previous = it++;
        }
    }
}

bool NTFSExtentList::findExtent(std::int64_t vcn, Position& position)
{
    auto it = extents_.upper_bound(vcn);
    if (it != extents_.begin()) {
        auto before = std::prev(it);
        if (before->second->getEndVcn() >= vcn)
            it = before;
    }
    position = it;
    return it != extents_.end();
}

bool NTFSExtentList::nextExtent(Position& position)
{
    if (position == extents_.end())
        return false;
    ++position;
    return position != extents_.end();
}

void NTFSExtentList::clear()
{
    extents_.clear();
    range_ = nullptr;
}

std::ostream& NTFSExtentList::diagnosticDisplay(std::ostream& out)
{
    for (const auto& [vcn, extent] : extents_)
        extent->diagnosticDisplay(out);
    return out;
}

} // namespace Tovra::Filesystem
