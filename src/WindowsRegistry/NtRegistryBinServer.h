// The bins of one hive file: where each lies, loaded on demand, the sixteen
// last used kept, new bins appended, dirty bins written only by a flush.
#pragma once

#include "Utilities/Containers/KeyedLruList.h"
#include "WindowsRegistry/NtRegistryBin.h"
#include "WindowsRegistry/NtRegistryFile.h"

#include <cstdint>
#include <map>

namespace Tovra::WindowsRegistry {

class NtRegistryBinServer {
public:
    explicit NtRegistryBinServer(NtRegistryFileRef file);
    ~NtRegistryBinServer();
    NtRegistryBinServer(const NtRegistryBinServer&) = delete;
    NtRegistryBinServer& operator=(const NtRegistryBinServer&) = delete;

    NtRegistryBinRef getBin(std::uint32_t binId);
    std::uint32_t getBinIdAndOffsetForCell(std::uint32_t cellOffset, std::uint64_t& offsetInBin) const;
    // A new empty bin at the end of the data, room for a cell of that size.
    NtRegistryBinRef allocateBin(std::uint64_t minimumCellSize);
    // Base block (primary number raised), the dirty appended bins, then the
    // other dirty bins, each in ascending order, then the base block again
    // (secondary number equal). Nothing when no bin is dirty.
    void flush();
    std::uint32_t getLastBinId() const;
    std::uint32_t getPageCount() const { return pageCount_; }
    bool hasDirtyBins() const;

private:
    void buildBinExtentMap();
    void touchBin(const NtRegistryBinRef& bin);
    // Drops the bins only the map holds; dirty ones wait for the flush.
    void releaseUnusedBins();

    NtRegistryFileRef file_;
    std::uint32_t pageCount_;
    std::map<std::uint32_t, std::uint32_t> binExtentMap_;
    std::map<std::uint32_t, NtRegistryBinRef> binMap_;
    Utilities::KeyedLruList<std::uint32_t, NtRegistryBinRef> recentBins_;
};

} // namespace Tovra::WindowsRegistry
