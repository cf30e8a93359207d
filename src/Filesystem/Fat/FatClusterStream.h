// The clusters of one chain as a block stream: one request per run of
// consecutive clusters, grown and shrunk through the chain.
#pragma once

#include "Filesystem/Fat/FatBlockServer.h"
#include "Filesystem/Fat/FatClusterChain.h"
#include "Filesystem/Fat/FatClusterChainServer.h"
#include "Filesystem/Fat/FatClusterServer.h"
#include "Filesystem/Fat/FatDirectoryStream.h"
#include "Filesystem/Fat/FatFreeClusterServer.h"

#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class FatClusterStream : public FatDirectoryStream {
public:
    FatClusterStream(FatClusterServer& clusterServer, const std::uint8_t* readOnly,
                     std::shared_ptr<FatClusterChain> chain);
    ~FatClusterStream() override;

    // A stream of one newly taken cluster (its content as it was); status 26
    // when no cluster is free.
    static FatClusterStream* create(FatClusterServer& clusterServer, FatFreeClusterServer& freeClusters,
                                    FatClusterChainServer& chains, const std::uint8_t* readOnly);

    std::uint32_t getBlockSize() override { return clusterSize_; }
    std::uint32_t getLength() override;
    std::uint32_t setLength(std::uint32_t blocks) override;
    std::uint32_t readAt(std::uint32_t firstBlock, void* buffer, std::uint32_t count, bool bypassCache) override;
    std::uint32_t writeAt(std::uint32_t firstBlock, const void* buffer, std::uint32_t count, bool bypassCache) override;
    void flush() override {}
    void populate() override;
    std::uint32_t getFirstCluster() override { return chain_->getClusterAt(0); }
    std::shared_ptr<FatClusterChain>& getClusterChain() override { return chain_; }
    // As writeAt, but the requests (in clusters) go to the caller's list.
    virtual std::uint32_t deferredWriteAt(std::uint32_t firstBlock, const void* buffer, std::uint32_t count,
                                          bool bypassCache, std::vector<FatIoRequest>& requests);

private:
    std::uint32_t buildRequests(std::uint32_t firstBlock, void* buffer, std::uint32_t count, bool bypassCache,
                                std::vector<FatIoRequest>& requests);
    std::uint32_t prepareWrite(std::uint32_t firstBlock, const void* buffer, std::uint32_t count, bool bypassCache,
                               std::vector<FatIoRequest>& requests);

    FatClusterServer* clusterServer_;
    const std::uint8_t* readOnly_;
    std::shared_ptr<FatClusterChain> chain_;
    std::uint32_t clusterSize_;
};

} // namespace Tovra::Filesystem
