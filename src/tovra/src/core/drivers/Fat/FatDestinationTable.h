// The destination's FAT held in memory while a restore or copy lays the
// volume out: entries are set without reading the destination, and the
// FAT copies are written once at the end, in large writes in disk order.
// Past a fixed budget the lowest pieces are written out early (to every
// copy) and read back only if an entry there changes again.
#pragma once

#include "tovra/src/core/drivers/Fat/FatAlignedWriter.h"
#include "tovra/src/core/drivers/Fat/FatTable.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra {

class FatDestinationTable {
public:
    static constexpr std::uint64_t kPieceSectors = 128;

    // residentBytes: the most the pieces in memory take.
    FatDestinationTable(FatAlignedWriter& sectors, bool noWrite, std::uint64_t residentBytes = 16ull << 20);

    // The first FAT sector's reserved entries; every other entry is free.
    void initialise(const std::uint8_t* firstSector);
    void UpdateFATentry(std::uint32_t cluster, std::uint32_t value);
    void MarkBadClusters(std::uint32_t first, std::uint32_t count);
    std::uint64_t fn_cluster_to_sector(int level, std::uint32_t cluster) const
    {
        return fatClusterToSector(sectors_.info(), level, cluster);
    }
    // The first FAT and, when there are two or more, the second: what the
    // pieces hold, zeros elsewhere.
    void writeCopies();
    // Bytes of FAT in memory now.
    std::uint64_t residentBytes() const noexcept { return resident_ * kPieceSectors * 512; }

private:
    std::uint8_t* byteAt(std::uint64_t offset);
    std::uint8_t* piece(std::uint64_t index);
    void spillLowest();
    // count sectors of the FAT from sector into copy (0 the first FAT).
    void writeFat(unsigned copy, std::uint64_t sector, std::uint64_t count, const std::uint8_t* bytes);

    FatAlignedWriter& sectors_;
    bool noWrite_;
    std::uint64_t budget_;
    std::uint64_t fatSectors_ = 0;
    std::uint64_t resident_ = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> pieces_;
    // Written to the destination early; its bytes there are current.
    std::vector<bool> spilled_;
};

} // namespace Tovra
