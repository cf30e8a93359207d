#include "WindowsRegistry/NtRegistryCellServer.h"

#include "Core/Trace.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {

constexpr const char* kClass = "NtRegistryCellServer";

void writeSizeField(const NtRegistryBinRef& bin, std::uint64_t offsetInBin, std::int32_t field)
{
    Core::storeLittleEndian32(bin->getBytesForWrite() + offsetInBin, static_cast<std::uint32_t>(field));
}

} // namespace

NtRegistryCellServer::NtRegistryCellServer(NtRegistryBinServer* binServer, bool readOnly)
    : binServer_(binServer), readOnly_(readOnly)
{
    Core::TraceScope trace(kClass, "ctor");
}

NtRegistryCellServer::~NtRegistryCellServer()
{
    Core::TraceScope trace(kClass, "dtor");
}

NtRegistryBinRef NtRegistryCellServer::loadBin(std::uint32_t binId)
{
    NtRegistryBinRef bin = binServer_->getBin(binId);
    if (!readOnly_ && binInfo_.find(binId) == binInfo_.end())
        updateBinInfo(bin);
    return bin;
}

void NtRegistryCellServer::cacheCell(const NtRegistryCellRef& cell)
{
    cellCache_[cell->getId()] = cell;
    if (++cacheInsertions_ >= cellCache_.size() / 2) {
        for (auto it = cellCache_.begin(); it != cellCache_.end();)
            it = it->second.expired() ? cellCache_.erase(it) : std::next(it);
        cacheInsertions_ = 0;
    }
}

NtRegistryCellRef NtRegistryCellServer::makeCell(const NtRegistryBinRef& bin, std::uint64_t offsetInBin)
{
    return std::make_shared<NtRegistryCell>(static_cast<std::uint32_t>(bin->getId() + offsetInBin), bin, offsetInBin);
}

NtRegistryCellRef NtRegistryCellServer::getCell(std::uint32_t cellId)
{
    Core::TraceScope trace(kClass, "getCell");
    const auto found = cellCache_.find(cellId);
    if (found != cellCache_.end())
        if (NtRegistryCellRef cell = found->second.lock())
            return cell;
    std::uint64_t offsetInBin = 0;
    const std::uint32_t binId = binServer_->getBinIdAndOffsetForCell(cellId, offsetInBin);
    NtRegistryBinRef bin = loadBin(binId);
    auto cell = std::make_shared<NtRegistryCell>(cellId, bin, offsetInBin);
    cacheCell(cell);
    return cell;
}

void NtRegistryCellServer::updateBinInfo(const NtRegistryBinRef& bin)
{
    Core::TraceScope trace(kClass, "updateBinInfo");
    std::uint64_t largest = 0;
    std::uint64_t offset = Nt::BIN_HEADER_SIZE;
    while (offset < bin->getSize()) {
        const NtRegistryCell cell(static_cast<std::uint32_t>(bin->getId() + offset), bin, offset);
        if (!cell.isAllocated() && static_cast<std::uint64_t>(cell.getSize()) > largest)
            largest = static_cast<std::uint64_t>(cell.getSize());
        offset += static_cast<std::uint64_t>(cell.getSize());
        TOVRA_REGISTRY_CHECK(offset <= bin->getSize(), "offset <= bin->getSize()");
    }
    binInfo_[bin->getId()] = largest;
}

NtRegistryCellRef NtRegistryCellServer::allocateCell(std::uint32_t dataSize, const NtRegistryBinRef& nearBin)
{
    Core::TraceScope trace(kClass, "allocateCell");
    const std::uint32_t need = NtRegistryCell::cellSizeFor(dataSize);
    if (nearBin)
        if (NtRegistryCellRef cell = allocateCellInBin(nearBin, need))
            return cell;
    if (NtRegistryCellRef cell = allocateCellInAnyBin(need))
        return cell;
    return allocateCellInNewBin(need);
}

NtRegistryCellRef NtRegistryCellServer::allocateCellInBin(const NtRegistryBinRef& bin, std::uint32_t need)
{
    std::uint64_t offset = Nt::BIN_HEADER_SIZE;
    while (offset < bin->getSize()) {
        const NtRegistryCell cell(static_cast<std::uint32_t>(bin->getId() + offset), bin, offset);
        const auto length = static_cast<std::uint32_t>(cell.getSize());
        if (!cell.isAllocated() && length >= need) {
            writeSizeField(bin, offset, -static_cast<std::int32_t>(need));
            if (length > need)
                writeSizeField(bin, offset + need, static_cast<std::int32_t>(length - need));
            NtRegistryCellRef handle = makeCell(bin, offset);
            cacheCell(handle);
            updateBinInfo(bin);
            return handle;
        }
        offset += length;
    }
    return {};
}

std::optional<std::uint32_t> NtRegistryCellServer::findBestFitBin(std::uint32_t need) const
{
    std::optional<std::uint32_t> best;
    std::uint64_t bestSize = 0;
    for (const auto& [binId, largest] : binInfo_) {
        if (largest < need)
            continue;
        if (largest == need)
            return binId;
        if (!best || largest < bestSize) {
            best = binId;
            bestSize = largest;
        }
    }
    return best;
}

void NtRegistryCellServer::scanAllBins()
{
    if (allBinsScanned_)
        return;
    const std::uint64_t lastBinId = binServer_->getLastBinId();
    std::uint64_t id = 0;
    if (binServer_->getPageCount() != 0) {
        while (id <= lastBinId)
            id += loadBin(static_cast<std::uint32_t>(id))->getSize();
    }
    allBinsScanned_ = true;
}

NtRegistryCellRef NtRegistryCellServer::allocateCellInAnyBin(std::uint32_t need)
{
    std::optional<std::uint32_t> binId = findBestFitBin(need);
    if (!binId) {
        scanAllBins();
        binId = findBestFitBin(need);
    }
    if (!binId)
        return {};
    return allocateCellInBin(loadBin(*binId), need);
}

NtRegistryCellRef NtRegistryCellServer::allocateCellInNewBin(std::uint32_t need)
{
    NtRegistryBinRef bin = binServer_->allocateBin(need);
    writeSizeField(bin, Nt::BIN_HEADER_SIZE, static_cast<std::int32_t>(bin->getSize() - Nt::BIN_HEADER_SIZE));
    binInfo_[bin->getId()] = bin->getSize() - Nt::BIN_HEADER_SIZE;
    NtRegistryCellRef cell = allocateCellInBin(bin, need);
    TOVRA_REGISTRY_CHECK(cell, "cell");
    return cell;
}

NtRegistryCellServer::Neighbours NtRegistryCellServer::findNeighbours(const NtRegistryCellRef& mainCell)
{
    Neighbours result;
    const NtRegistryBinRef& bin = mainCell->getBin();
    std::uint64_t offset = Nt::BIN_HEADER_SIZE;
    while (offset < mainCell->getOffsetInBin()) {
        NtRegistryCellRef cell = makeCell(bin, offset);
        result.previous = cell;
        offset += static_cast<std::uint64_t>(cell->getSize());
        TOVRA_REGISTRY_CHECK(offset <= mainCell->getOffsetInBin(), "cell.getId() < mainCell->getId()");
    }
    const std::uint64_t end = mainCell->getOffsetInBin() + static_cast<std::uint64_t>(mainCell->getSize());
    if (end < bin->getSize())
        result.next = makeCell(bin, end);
    return result;
}

void NtRegistryCellServer::freeCell(std::uint32_t cellId)
{
    Core::TraceScope trace(kClass, "freeCell");
    NtRegistryCellRef cell = getCell(cellId);
    const Neighbours neighbours = findNeighbours(cell);
    std::uint64_t start = cell->getOffsetInBin();
    std::uint64_t length = static_cast<std::uint64_t>(cell->getSize());
    const NtRegistryBinRef& bin = cell->getBin();
    cellCache_.erase(cellId);
    if (neighbours.next && !neighbours.next->isAllocated()) {
        length += static_cast<std::uint64_t>(neighbours.next->getSize());
        cellCache_.erase(neighbours.next->getId());
    }
    if (neighbours.previous && !neighbours.previous->isAllocated()) {
        start = neighbours.previous->getOffsetInBin();
        length += static_cast<std::uint64_t>(neighbours.previous->getSize());
        cellCache_.erase(neighbours.previous->getId());
    }
    writeSizeField(bin, start, static_cast<std::int32_t>(length));
    updateBinInfo(bin);
}

NtRegistryCellRef NtRegistryCellServer::enlargeCell(const NtRegistryCellRef& cell, std::uint64_t newDataSize,
                                                    bool& moved)
{
    Core::TraceScope trace(kClass, "enlargeCell");
    moved = false;
    NtRegistryCellRef result = cell;
    const std::uint32_t oldDataSize = cell->getDataSize();
    const std::uint64_t need = NtRegistryCell::cellSizeFor(newDataSize);
    if (result->getDataSize() < newDataSize) {
        Neighbours neighbours = findNeighbours(result);
        while (neighbours.next && !neighbours.next->isAllocated()) {
            const auto have = static_cast<std::uint64_t>(result->getSize());
            const auto nextLength = static_cast<std::uint64_t>(neighbours.next->getSize());
            const std::uint64_t take = std::min(nextLength, need - have);
            const NtRegistryBinRef& bin = result->getBin();
            writeSizeField(bin, result->getOffsetInBin(), -static_cast<std::int32_t>(have + take));
            cellCache_.erase(neighbours.next->getId());
            if (nextLength > take)
                writeSizeField(bin, result->getOffsetInBin() + have + take, static_cast<std::int32_t>(nextLength - take));
            result = makeCell(bin, result->getOffsetInBin());
            cacheCell(result);
            updateBinInfo(bin);
            if (result->getDataSize() >= newDataSize)
                break;
            neighbours = findNeighbours(result);
        }
    }
    if (result->getDataSize() >= newDataSize)
        return result;
    NtRegistryCellRef fresh = allocateCell(static_cast<std::uint32_t>(newDataSize), result->getBin());
    std::memcpy(fresh->getDataForWrite(), result->getData(), oldDataSize);
    freeCell(result->getId());
    moved = true;
    return fresh;
}

} // namespace Tovra::WindowsRegistry
