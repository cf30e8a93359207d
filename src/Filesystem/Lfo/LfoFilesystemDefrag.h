// The cluster-level view of a volume used to move file data. Buffers have
// the layouts of the Windows volume bitmap and retrieval pointer buffers.
#pragma once

#include "Filesystem/Lfo/LfoStream.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class LfoFilesystemDefrag {
public:
    virtual ~LfoFilesystemDefrag();
    virtual bool getVolumeBitmap(FilesystemStatus& status, std::int64_t startingCluster, void* buffer,
                                 std::uint64_t bufferBytes, std::int64_t& count, bool& complete) = 0;
    virtual bool getRetrievalPointers(FilesystemStatus& status, const LfoStreamRef& stream,
                                      std::int64_t startingVirtualCluster, void* buffer, std::uint64_t capacity,
                                      bool& complete) = 0;
    virtual bool moveFileData(FilesystemStatus& status, const LfoStreamRef& stream,
                              std::int64_t startingVirtualCluster, std::int64_t targetCluster,
                              std::uint32_t clusterCount, bool flag) = 0;
    virtual std::uint64_t getClusterSize() = 0;
    virtual std::uint64_t getBytesPerSector() = 0;
    virtual std::uint64_t getTotalClusters() = 0;
    virtual std::uint64_t getFreeClusters() = 0;
    virtual bool getReserved(std::int64_t& firstCluster, std::int64_t& clusterCount) { return false; }
    virtual std::uint64_t getRootDirectoryEnd() = 0;
    virtual std::uint64_t getClusterBaseInSectors() { return 0; }
};

using LfoFilesystemDefragRef = std::shared_ptr<LfoFilesystemDefrag>;

} // namespace Tovra::Filesystem
