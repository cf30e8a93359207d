// The cluster-level view of a mounted NTFS volume for the defragmentation
// and space-making code: the volume bitmap, the run map of one stream,
// moves of a span of its clusters, and where the MFT zone lies.
#pragma once

#include "Filesystem/Neutral/FileBasedFilesystem.h"
#include "Filesystem/Neutral/FilesystemDefrag.h"

#include <memory>

namespace Tovra::Filesystem {

class NTFSFilesystem;

class NTFSDefrag : public FilesystemDefrag {
public:
    // Keeps the volume alive; a volume that is not NTFS answers nothing.
    explicit NTFSDefrag(FileBasedFilesystemRef filesystem);
    ~NTFSDefrag() override;

    // From the LCN rounded up to a multiple of 8: a 16-byte head (that LCN,
    // the clusters from there to the end), then one bit per cluster.
    bool getVolumeBitmap(FilesystemStatus& status, std::int64_t startingCluster, void* buffer,
                         std::uint64_t bufferBytes, std::int64_t& count, bool& complete) override;
    // The stream must be one of this volume's; others get status 37.
    bool getRetrievalPointers(FilesystemStatus& status, const StreamRef& stream, std::int64_t startingVirtualCluster,
                              void* buffer, std::uint32_t capacity, bool& complete) override;
    bool moveFileData(FilesystemStatus& status, const StreamRef& stream, std::int64_t startingVirtualCluster,
                      std::int64_t targetCluster, std::uint32_t clusterCount, bool unused) override;
    // The MFT zone's first cluster and length while it is reserved.
    bool getReserved(std::int64_t& firstCluster, std::int64_t& clusterCount) override;

private:
    FileBasedFilesystemRef filesystem_;
    NTFSFilesystem* ntfs_;
};

} // namespace Tovra::Filesystem
