// The hive's cell allocator and cell cache: cells found by offset, allocated
// near a bin (first fit there, else best fit), grown or moved, freed with
// coalescing; the largest free cell of every bin seen.
#pragma once

#include "WindowsRegistry/NtRegistryBinServer.h"
#include "WindowsRegistry/NtRegistryCell.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace Tovra::WindowsRegistry {

class NtRegistryCellServer {
public:
    NtRegistryCellServer(NtRegistryBinServer* binServer, bool readOnly);
    ~NtRegistryCellServer();
    NtRegistryCellServer(const NtRegistryCellServer&) = delete;
    NtRegistryCellServer& operator=(const NtRegistryCellServer&) = delete;

    NtRegistryCellRef getCell(std::uint32_t cellId);
    // An allocated cell for dataSize bytes; a new bin when none has room.
    NtRegistryCellRef allocateCell(std::uint32_t dataSize, const NtRegistryBinRef& nearBin);
    NtRegistryCellRef enlargeCell(const NtRegistryCellRef& cell, std::uint64_t newDataSize, bool& moved);
    void freeCell(std::uint32_t cellId);
    void updateBinInfo(const NtRegistryBinRef& bin);

private:
    struct Neighbours {
        NtRegistryCellRef previous;
        NtRegistryCellRef next;
    };

    NtRegistryBinRef loadBin(std::uint32_t binId);
    void cacheCell(const NtRegistryCellRef& cell);
    NtRegistryCellRef makeCell(const NtRegistryBinRef& bin, std::uint64_t offsetInBin);
    NtRegistryCellRef allocateCellInBin(const NtRegistryBinRef& bin, std::uint32_t need);
    NtRegistryCellRef allocateCellInAnyBin(std::uint32_t need);
    NtRegistryCellRef allocateCellInNewBin(std::uint32_t need);
    std::optional<std::uint32_t> findBestFitBin(std::uint32_t need) const;
    void scanAllBins();
    Neighbours findNeighbours(const NtRegistryCellRef& cell);

    NtRegistryBinServer* binServer_;
    bool readOnly_;
    std::map<std::uint32_t, std::weak_ptr<NtRegistryCell>> cellCache_;
    std::map<std::uint32_t, std::uint64_t> binInfo_;
    bool allBinsScanned_ = false;
    std::uint64_t cacheInsertions_ = 0;
};

} // namespace Tovra::WindowsRegistry
