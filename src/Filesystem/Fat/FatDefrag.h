// The cluster-level view of a mounted FAT volume for the defragmentation
// and space-making code: the clusters in use, where a file's or directory's
// clusters lie, and moves of a range of them to a free run.
#pragma once

#include "Filesystem/Neutral/FilesystemDefrag.h"

#include <memory>

namespace Tovra::Filesystem {

class FatClusterServer;
class FatClusterStreamServer;
class FatEntryClassifier;
class FatProprietaryFilesystem;
class FatTableSet;

class FatDefrag : public FilesystemDefrag {
public:
    explicit FatDefrag(std::shared_ptr<FatProprietaryFilesystem> filesystem);
    ~FatDefrag() override;

    // Clusters from the starting LCN (cluster number - 2) to the end of the
    // volume, one bit each, 1 for in use (bad and reserved too).
    bool getVolumeBitmap(FilesystemStatus& status, std::int64_t startingCluster, void* buffer,
                         std::uint64_t bufferBytes, std::int64_t& count, bool& complete) override;
    // The extents from the one holding the starting VCN; status 37 without a
    // buffer.
    bool getRetrievalPointers(FilesystemStatus& status, const StreamRef& stream, std::int64_t startingVirtualCluster,
                              void* buffer, std::uint32_t capacity, bool& complete) override;
    // Status 37 unless the range lies in the stream's chain and the target
    // run is free (or the range is already there); 38 without a copy buffer.
    bool moveFileData(FilesystemStatus& status, const StreamRef& stream, std::int64_t startingVirtualCluster,
                      std::int64_t targetCluster, std::uint32_t clusterCount, bool dataAlreadyCopied) override;
    // 0 on FAT12/16; on FAT32 the data-area sector past the used root clusters.
    std::uint64_t getRootDirectoryEnd() override;

private:
    std::shared_ptr<FatProprietaryFilesystem> filesystem_;
    FatClusterServer* clusterServer_;
    FatTableSet* tableSet_;
    FatEntryClassifier* classifier_;
    FatClusterStreamServer* clusterStreams_;
};

} // namespace Tovra::Filesystem
