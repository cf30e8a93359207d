// The cluster-level view of a volume mounted by the own engines: the
// engine's defragmenter with the volume's figures taken when it was made.
#pragma once

#include "Filesystem/Lfo/LfoFilesystemDefrag.h"
#include "Filesystem/Neutral/FilesystemDefrag.h"

namespace Tovra::Filesystem {

class ProprietaryLfoDefrag : public LfoFilesystemDefrag {
public:
    ProprietaryLfoDefrag(FilesystemDefragRef defragmenter, std::uint64_t clusterSize, std::uint64_t bytesPerSector,
                         std::uint64_t totalClusters, std::uint64_t freeClusters, std::uint64_t clusterBase);
    ~ProprietaryLfoDefrag() override;

    bool getVolumeBitmap(FilesystemStatus& status, std::int64_t startingCluster, void* buffer,
                         std::uint64_t bufferBytes, std::int64_t& count, bool& complete) override;
    bool getRetrievalPointers(FilesystemStatus& status, const LfoStreamRef& stream,
                              std::int64_t startingVirtualCluster, void* buffer, std::uint64_t capacity,
                              bool& complete) override;
    bool moveFileData(FilesystemStatus& status, const LfoStreamRef& stream, std::int64_t startingVirtualCluster,
                      std::int64_t targetCluster, std::uint32_t clusterCount, bool flag) override;
    std::uint64_t getClusterSize() override { return mClusterSize; }
    std::uint64_t getBytesPerSector() override { return mBytesPerSector; }
    std::uint64_t getTotalClusters() override { return mTotalClusters; }
    std::uint64_t getFreeClusters() override { return mFreeClusters; }
    bool getReserved(std::int64_t& firstCluster, std::int64_t& clusterCount) override;
    std::uint64_t getRootDirectoryEnd() override { return mDefragmenter->getRootDirectoryEnd(); }
    std::uint64_t getClusterBaseInSectors() override { return mClusterBase; }

    // The engine stream behind a stream of the proxy or of this back-end;
    // empty for a stream of another back-end.
    static StreamRef engineStream(const LfoStreamRef& stream);

private:
    FilesystemDefragRef mDefragmenter;
    std::uint64_t mClusterSize;
    std::uint64_t mBytesPerSector;
    std::uint64_t mTotalClusters;
    std::uint64_t mFreeClusters;
    std::uint64_t mClusterBase;
};

} // namespace Tovra::Filesystem
