/*
 * Translates cluster ranges into sector ranges and hands the transfers to the block server. Single
 * and multiple requests both pass through toSectors, which raises an error for a range outside the
 * data area before any transfer starts. The writing methods check the read-only flag before that.
 */
#include "Filesystem/Fat/FatClusterServer.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"

#include <string>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatClusterServer";

} // namespace

// endCluster_ is one past the highest cluster number: 100 data clusters are numbered 2 to 101, and
// it is 102.
FatClusterServer::FatClusterServer(FatBlockServer& blockServer, const std::uint8_t* readOnly,
                                   std::uint64_t firstDataSector, std::uint64_t dataClusterCount,
                                   std::uint64_t sectorsPerCluster)
    : blockServer_(blockServer), readOnly_(readOnly), firstDataSector_(firstDataSector),
      dataClusterCount_(dataClusterCount), sectorsPerCluster_(sectorsPerCluster),
      endCluster_(static_cast<std::uint32_t>(dataClusterCount + 2))
{
    Core::TraceScope scope(kClass, "ctor");
}

FatClusterServer::~FatClusterServer()
{
    Core::TraceScope scope(kClass, "dtor");
}

void FatClusterServer::toSectors(std::uint64_t cluster, std::uint64_t count, std::uint64_t& startSector,
                                 std::uint64_t& sectorCount) const
{
    // A crafted chain or caller never reaches outside the data area.
    if (cluster < 2 || cluster > dataClusterCount_ + 1 || count > dataClusterCount_ + 2 - cluster)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsCorruptMetaData,
                      "Clusters " + std::to_string(cluster) + " to " + std::to_string(cluster + count) +
                          " lie outside the data area");
    // With 8 sectors per cluster and data from sector 200, cluster 5 starts at 3 * 8 + 200 = 224,
    // and a count of 2 covers 16 sectors. The range test before this compares count with the
    // clusters left instead of adding, so a huge count cannot wrap: of 100 clusters, cluster 100
    // allows a count of 2 but not 3. A count of 0 passes and gives 0 sectors.
    startSector =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(cluster - 2)) * sectorsPerCluster_ + firstDataSector_;
    sectorCount = count * sectorsPerCluster_;
}

std::uint32_t FatClusterServer::getBytesPerCluster() const
{
    return static_cast<std::uint32_t>(blockServer_.getBytesPerSector() * sectorsPerCluster_);
}

void FatClusterServer::convert(std::size_t count, FatIoRequest* requests) const
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t start = 0;
        std::uint64_t sectors = 0;
        toSectors(requests[i].start, requests[i].count, start, sectors);
        // The caller's requests are overwritten and hold sectors from here on, so they must not be
        // converted again. If a later one is out of range, the earlier ones stay converted.
        requests[i].start = start;
        requests[i].count = sectors;
    }
}

void FatClusterServer::read(std::uint64_t firstCluster, std::uint64_t count, void* buffer, bool bypassCache)
{
    Core::TraceScope scope(kClass, "read");
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
    toSectors(firstCluster, count, start, sectors);
    blockServer_.read(start, sectors, buffer, bypassCache);
}

void FatClusterServer::readMultiple(std::size_t count, FatIoRequest* requests)
{
    Core::TraceScope scope(kClass, "readMultiple");
    // The whole batch is converted first, so one bad request stops it before anything is read.
    convert(count, requests);
    blockServer_.readMultiple(count, requests);
}

void FatClusterServer::write(std::uint64_t firstCluster, std::uint64_t count, const void* buffer, bool flagA,
                             bool flagB)
{
    Core::TraceScope scope(kClass, "write");
    // Comes before the conversion, so a refused batch or range is left unexamined and, in
    // writeMultiple, unchanged.
    FatReadOnlyEnforcer::check(readOnly_);
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
    toSectors(firstCluster, count, start, sectors);
    blockServer_.write(start, sectors, buffer, flagA, flagB);
}

void FatClusterServer::writeMultiple(std::size_t count, FatIoRequest* requests)
{
    Core::TraceScope scope(kClass, "writeMultiple");
    FatReadOnlyEnforcer::check(readOnly_);
    convert(count, requests);
    blockServer_.writeMultiple(count, requests);
}

} // namespace Tovra::Filesystem
