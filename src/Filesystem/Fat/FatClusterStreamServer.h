// The open cluster streams of a mounted volume, one per first cluster, and
// on FAT12/16 the fixed root region under cluster 0.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatClusterChainServer.h"
#include "Filesystem/Fat/FatClusterServer.h"
#include "Filesystem/Fat/FatClusterStream.h"
#include "Filesystem/Fat/FatClusterStreamProxy.h"
#include "Filesystem/Fat/FatFreeClusterServer.h"
#include "Filesystem/Fat/FatObjectCloser.h"
#include "Filesystem/Fat/FatObjectOwner.h"
#include "Filesystem/Fat/FatTrueClusterStreamProxy.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

// Hands out proxies over shared stream slots and is told through objectClosed() when a proxy lets
// go. The servers and the read-only flag are borrowed and must outlive it.
class FatClusterStreamServer : public FatObjectCloser<FatDirectoryStream> {
public:
    FatClusterStreamServer(FatClusterServer& clusterServer, FatFreeClusterServer& freeClusters,
                           FatClusterChainServer& chains, const std::uint8_t* readOnly,
                           std::shared_ptr<FatDirectoryStream> rootRegion);
    ~FatClusterStreamServer() override;

    CountedPtr<FatTrueClusterStreamProxy> createStream();
    // Over clusters the caller names (first cluster - 2, count).
    CountedPtr<FatTrueClusterStreamProxy> createStreamInPlace(const std::vector<FatClusterRun>& extents);
    // Cluster 0 is the fixed root region.
    CountedPtr<FatClusterStreamProxy> getStream(std::uint32_t firstCluster);
    // Does not treat cluster 0 as the root region; callers that may hold 0 go through getStream().
    CountedPtr<FatTrueClusterStreamProxy> getClusterStream(std::uint32_t firstCluster);
    void deleteStream(std::uint32_t firstCluster);
    void flush();
    void close();
    // Takes the stream rather than its key, because the key can change while the stream is open.
    void objectClosed(FatDirectoryStream* stream) override;
    void streamMoved(std::uint32_t oldFirstCluster, std::uint32_t newFirstCluster);
    std::uint32_t getBytesPerCluster() const { return clusterServer_->getBytesPerCluster(); }

    // Leaves out the root region, which is not kept in the table.
    std::size_t getOpenStreamCount() const { return streamTable_.size(); }

private:
    using Owner = FatObjectOwner<FatClusterStream, FatDirectoryStream>;

    // Makes the slot for a new stream and returns a proxy over whatever the table then holds under
    // the key.
    CountedPtr<FatTrueClusterStreamProxy> enter(std::uint32_t key, std::shared_ptr<FatClusterStream> stream);
    CountedPtr<FatTrueClusterStreamProxy>
    proxyOver(const std::shared_ptr<FatObjectOwnerBase<FatDirectoryStream>>& slot);

    FatClusterServer* clusterServer_;
    FatFreeClusterServer* freeClusters_;
    FatClusterChainServer* chains_;
    const std::uint8_t* readOnly_;
    // Slots are shared with the proxies, so the use count of an entry shows whether a user
    // remains.
    std::map<std::uint32_t, std::shared_ptr<FatObjectOwnerBase<FatDirectoryStream>>> streamTable_;
    // Null on a volume without a fixed root region, and again after close().
    std::shared_ptr<FatObjectOwner<FatDirectoryStream, FatDirectoryStream>> rootOwner_;
};

} // namespace Tovra::Filesystem
