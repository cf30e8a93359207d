// Data-cluster I/O of a mounted FAT volume: cluster numbers (from 2) become
// sector ranges of the block server.
#pragma once

#include "Filesystem/Fat/FatBlockServer.h"

#include <cstddef>
#include <cstdint>

namespace Tovra::Filesystem {

// Borrows the block server by reference and the read-only flag by pointer, so both must outlive
// this object.
class FatClusterServer {
public:
    FatClusterServer(FatBlockServer& blockServer, const std::uint8_t* readOnly, std::uint64_t firstDataSector,
                     std::uint64_t dataClusterCount, std::uint64_t sectorsPerCluster);
    ~FatClusterServer();

    // Clusters outside 2 .. data clusters + 1 are status 40, before any I/O.
    void read(std::uint64_t firstCluster, std::uint64_t count, void* buffer, bool bypassCache);
    void readMultiple(std::size_t count, FatIoRequest* requests);
    void write(std::uint64_t firstCluster, std::uint64_t count, const void* buffer, bool flagA, bool flagB);
    void writeMultiple(std::size_t count, FatIoRequest* requests);
    // By the FAT layout, cluster 5 at 8 sectors per cluster starts 24 sectors past the first data
    // sector, since two numbers precede the data area.
    void toSectors(std::uint64_t cluster, std::uint64_t count, std::uint64_t& startSector,
                   std::uint64_t& sectorCount) const;
    std::uint32_t getBytesPerCluster() const;

    // A count, not the highest cluster number: 100 data clusters carry the numbers 2 to 101.
    std::uint64_t getDataClusterCount() const { return dataClusterCount_; }
    std::uint32_t getEndCluster() const { return endCluster_; }
    FatBlockServer& getBlockServer() const { return blockServer_; }

private:
    void convert(std::size_t count, FatIoRequest* requests) const;

    FatBlockServer& blockServer_;
    // Points at the flag instead of holding a copy of its value at construction.
    const std::uint8_t* readOnly_;
    std::uint64_t firstDataSector_;
    std::uint64_t dataClusterCount_;
    std::uint64_t sectorsPerCluster_;
    std::uint32_t endCluster_;
};

} // namespace Tovra::Filesystem
