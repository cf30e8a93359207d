#include "Filesystem/Proprietary/ProprietaryLfoDefrag.h"

#include "Filesystem/Proprietary/ProprietaryLfoStream.h"
#include "Filesystem/Proxy/UnifiedLfoStream.h"

#include <algorithm>
#include <limits>

namespace Tovra::Filesystem {

ProprietaryLfoDefrag::ProprietaryLfoDefrag(FilesystemDefragRef defragmenter, std::uint64_t clusterSize,
                                           std::uint64_t bytesPerSector, std::uint64_t totalClusters,
                                           std::uint64_t freeClusters, std::uint64_t clusterBase)
    : mDefragmenter(std::move(defragmenter)), mClusterSize(clusterSize), mBytesPerSector(bytesPerSector),
      mTotalClusters(totalClusters), mFreeClusters(freeClusters), mClusterBase(clusterBase)
{
}

ProprietaryLfoDefrag::~ProprietaryLfoDefrag() = default;

StreamRef ProprietaryLfoDefrag::engineStream(const LfoStreamRef& stream)
{
    LfoStreamRef current = stream;
    if (auto* proxy = dynamic_cast<UnifiedLfoStream*>(current.get()))
        current = proxy->getInner();
    if (auto* own = dynamic_cast<ProprietaryLfoStream*>(current.get()))
        return own->getEngineStream();
    return {};
}

bool ProprietaryLfoDefrag::getVolumeBitmap(FilesystemStatus& status, std::int64_t startingCluster, void* buffer,
                                           std::uint64_t bufferBytes, std::int64_t& count, bool& complete)
{
    return mDefragmenter->getVolumeBitmap(status, startingCluster, buffer, bufferBytes, count, complete);
}

bool ProprietaryLfoDefrag::getRetrievalPointers(FilesystemStatus& status, const LfoStreamRef& stream,
                                                std::int64_t startingVirtualCluster, void* buffer,
                                                std::uint64_t capacity, bool& complete)
{
    const StreamRef inner = engineStream(stream);
    const auto runs = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(capacity, std::numeric_limits<std::uint32_t>::max()));
    return mDefragmenter->getRetrievalPointers(status, inner, startingVirtualCluster, buffer, runs, complete);
}

bool ProprietaryLfoDefrag::moveFileData(FilesystemStatus& status, const LfoStreamRef& stream,
                                        std::int64_t startingVirtualCluster, std::int64_t targetCluster,
                                        std::uint32_t clusterCount, bool flag)
{
    const StreamRef inner = engineStream(stream);
    return mDefragmenter->moveFileData(status, inner, startingVirtualCluster, targetCluster, clusterCount, flag);
}

bool ProprietaryLfoDefrag::getReserved(std::int64_t& firstCluster, std::int64_t& clusterCount)
{
    return mDefragmenter->getReserved(firstCluster, clusterCount);
}

} // namespace Tovra::Filesystem
