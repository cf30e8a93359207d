// The in-place resize of a mounted FAT volume: every file keeps its sectors;
// the FAT is resized for the new cluster count, the boundary between the FAT
// copies and the data area moves, and clusters are renumbered in the table,
// in every directory entry and in the FAT32 root cluster. Sizes are in
// sectors of the volume.
#pragma once

#include "Filesystem/Fat/FatVolumeGraph.h"
#include "Filesystem/Lfo/FilesystemResize.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Tovra::Filesystem {

class FatVolumeResizer {
public:
    // rootClusters: the root directory's whole clusters (fixed region) or
    // its chain through the end of the directory (FAT32).
    FatVolumeResizer(FatVolumeGraph& graph, std::uint32_t rootClusters);

    // The new layout for a size; none when the size keeps no data area or
    // would change the FAT type.
    struct Layout {
        std::uint32_t sectorsPerFat = 0;
        std::uint32_t clusters = 0;
        // New cluster number = old + shift.
        std::int64_t shift = 0;
    };
    std::optional<Layout> plan(std::uint64_t newSize) const;

    ResizeLimits getLimits(std::uint64_t totalBytes, std::uint64_t freeBytes) const;
    bool canResize(std::int64_t newSize) const;
    // In sectors from the first data cluster, as the space maker counts.
    void getExtentsToVacate(std::int64_t newSize, std::vector<ResizeExtent>& extents) const;
    // False, with nothing written, when a cluster in use would leave the data
    // area or be overwritten; the caller flushed the volume first.
    bool resize(std::int64_t newSize);

private:
    using Table = std::vector<std::uint32_t>;

    std::uint32_t bitsPerEntry() const;
    std::uint32_t fatSectorsFor(std::uint64_t clusters) const;
    std::uint64_t dataStart(std::uint32_t sectorsPerFat) const;
    Table readTable() const;
    std::vector<std::uint32_t> chainOf(const Table& table, std::uint32_t first) const;
    bool fits(const Table& table, const Layout& layout, const std::vector<std::uint32_t>& rootChain) const;
    void renumber(std::vector<std::uint8_t>& records, std::int64_t shift, std::uint32_t newRoot) const;
    void renumberTree(const Table& table, std::uint32_t first, std::int64_t shift, std::uint32_t newRoot,
                      std::vector<std::uint32_t>& seen);
    void writeTable(const Table& table, const Layout& layout, const std::vector<std::uint32_t>& rootChain,
                    std::uint32_t rootUsed);
    // The table set's entry count and FAT size those of the layout; it
    // reads the new table from the disk.
    void resizeTableSet(const Layout& layout);
    void storeTotal(std::uint64_t newSize);

    FatVolumeGraph& graph_;
    std::uint32_t rootClusters_;
};

} // namespace Tovra::Filesystem
