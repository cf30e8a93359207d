// The cluster-level view of a volume mounted by the own engines. Buffers
// have the layouts of the file-access layer's defragmenter.
#pragma once

#include "Filesystem/Neutral/Stream.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class FilesystemDefrag {
public:
    virtual ~FilesystemDefrag();
    // Without a buffer only the count is reported.
    virtual bool getVolumeBitmap(FilesystemStatus& status, std::int64_t startingCluster, void* buffer,
                                 std::uint64_t bufferBytes, std::int64_t& count, bool& complete) = 0;
    virtual bool getRetrievalPointers(FilesystemStatus& status, const StreamRef& stream,
                                      std::int64_t startingVirtualCluster, void* buffer, std::uint32_t capacity,
                                      bool& complete) = 0;
    virtual bool moveFileData(FilesystemStatus& status, const StreamRef& stream, std::int64_t startingVirtualCluster,
                              std::int64_t targetCluster, std::uint32_t clusterCount, bool flag) = 0;
    virtual bool getReserved(std::int64_t& firstCluster, std::int64_t& clusterCount) { return false; }
    virtual std::uint64_t getRootDirectoryEnd() { return 0; }
};

using FilesystemDefragRef = std::shared_ptr<FilesystemDefrag>;

} // namespace Tovra::Filesystem
