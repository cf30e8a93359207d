/*
 * Keeps one shared slot per open cluster stream, keyed by first cluster, and gives users counted
 * proxies over it. Looking up a stream reuses its slot or loads the chain and enters a new one.
 * When a proxy goes away, the slot is flushed, closed and dropped once nobody but the table holds
 * it. Because the key is the first cluster, a stream whose start moves must be re-keyed. The fixed
 * root region sits outside the table and stays until close().
 */
#include "Filesystem/Fat/FatClusterStreamServer.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"
#include "Filesystem/Status/ClassLog.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatClusterStreamServer";

} // namespace

FatClusterStreamServer::FatClusterStreamServer(FatClusterServer& clusterServer, FatFreeClusterServer& freeClusters,
                                               FatClusterChainServer& chains, const std::uint8_t* readOnly,
                                               std::shared_ptr<FatDirectoryStream> rootRegion)
    : clusterServer_(&clusterServer), freeClusters_(&freeClusters), chains_(&chains), readOnly_(readOnly)
{
    Core::TraceScope scope(kClass, "ctor");
    // Without a fixed root region the owner stays null, and asking for cluster 0 raises an error.
    if (rootRegion != nullptr)
        rootOwner_ = std::make_shared<FatObjectOwner<FatDirectoryStream, FatDirectoryStream>>(std::move(rootRegion));
}

// Drops the slots without calling flush(); close() is the call that flushes them first.
FatClusterStreamServer::~FatClusterStreamServer()
{
    Core::TraceScope scope(kClass, "dtor");
    rootOwner_.reset();
    streamTable_.clear();
}

// The cast to Owner holds because enter() is the one place that makes slots, and it makes them as
// Owner.
CountedPtr<FatTrueClusterStreamProxy>
FatClusterStreamServer::proxyOver(const std::shared_ptr<FatObjectOwnerBase<FatDirectoryStream>>& slot)
{
    return CountedPtr<FatTrueClusterStreamProxy>(
        new FatTrueClusterStreamProxy(std::static_pointer_cast<Owner>(slot), this));
}

CountedPtr<FatTrueClusterStreamProxy> FatClusterStreamServer::enter(std::uint32_t key,
                                                                    std::shared_ptr<FatClusterStream> stream)
{
    std::shared_ptr<FatObjectOwnerBase<FatDirectoryStream>> slot = std::make_shared<Owner>(std::move(stream));
    // emplace leaves an existing entry alone. If the key is taken, the proxy goes over the stream
    // already in the table and the new one is dropped.
    const auto inserted = streamTable_.emplace(key, slot);
    return proxyOver(inserted.first->second);
}

CountedPtr<FatTrueClusterStreamProxy> FatClusterStreamServer::createStream()
{
    Core::TraceScope scope(kClass, "createStream");
    FatReadOnlyEnforcer::check(readOnly_);
    std::shared_ptr<FatClusterStream> stream(
        FatClusterStream::create(*clusterServer_, *freeClusters_, *chains_, readOnly_));
    // The key is read before the stream is moved into enter(), which leaves this pointer empty.
    const std::uint32_t key = stream->getFirstCluster();
    return enter(key, std::move(stream));
}

// The first extent decides the key: {3, 4} names clusters 5 to 8, so the stream is entered under
// 5.
CountedPtr<FatTrueClusterStreamProxy>
FatClusterStreamServer::createStreamInPlace(const std::vector<FatClusterRun>& extents)
{
    Core::TraceScope scope(kClass, "createStreamInPlace");
    FatReadOnlyEnforcer::check(readOnly_);
    auto stream = std::make_shared<FatClusterStream>(*clusterServer_, readOnly_, chains_->createChain(extents));
    const std::uint32_t key = stream->getFirstCluster();
    return enter(key, std::move(stream));
}

CountedPtr<FatClusterStreamProxy> FatClusterStreamServer::getStream(std::uint32_t firstCluster)
{
    Core::TraceScope scope(kClass, "getStream");
    if (firstCluster == 0) {
        if (rootOwner_ == nullptr)
            raiseFatError(TOVRA_HERE, FilesystemStatus::fsStreamDoesNotExist, "The volume has no fixed root region");
        return CountedPtr<FatClusterStreamProxy>(new FatClusterStreamProxy(rootOwner_, this));
    }
    return getClusterStream(firstCluster);
}

CountedPtr<FatTrueClusterStreamProxy> FatClusterStreamServer::getClusterStream(std::uint32_t firstCluster)
{
    Core::TraceScope scope(kClass, "getStream");
    const auto found = streamTable_.find(firstCluster);
    if (found != streamTable_.end())
        return proxyOver(found->second);
    auto stream = std::make_shared<FatClusterStream>(*clusterServer_, readOnly_, chains_->loadChain(firstCluster));
    return enter(firstCluster, std::move(stream));
}

// Frees the clusters of a stream whether or not it is open; one that is not open has its chain
// loaded just for this.
void FatClusterStreamServer::deleteStream(std::uint32_t firstCluster)
{
    Core::TraceScope scope(kClass, "deleteStream");
    FatReadOnlyEnforcer::check(readOnly_);
    const auto found = streamTable_.find(firstCluster);
    // Holding the chain here keeps it alive even if its slot leaves the table during the free.
    std::shared_ptr<FatClusterChain> chain;
    if (found != streamTable_.end() && !found->second->isClosed()) {
        FatDirectoryStream* stream = found->second->get();
        stream->flush();
        chain = stream->getClusterChain();
    } else {
        chain = chains_->loadChain(firstCluster);
    }
    chain->freeClusterChain();
    // The walk of the free may have opened and dropped other streams.
    const auto open = streamTable_.find(firstCluster);
    if (open != streamTable_.end()) {
        // Proxies may still share the slot, so erasing it from the table alone would leave it open
        // for them.
        open->second->close();
        streamTable_.erase(open);
    }
}

void FatClusterStreamServer::flush()
{
    Core::TraceScope scope(kClass, "flush");
    for (const auto& [key, slot] : streamTable_) {
        if (!slot->isClosed())
            slot->get()->flush();
    }
    if (rootOwner_ != nullptr && !rootOwner_->isClosed())
        rootOwner_->get()->flush();
}

void FatClusterStreamServer::close()
{
    Core::TraceScope scope(kClass, "close");
    // Every stream is flushed before the first slot is closed, so if a flush throws, the table is
    // still whole and nothing has been closed.
    flush();
    for (const auto& [key, slot] : streamTable_) {
        if (!slot->isClosed())
            slot->close();
    }
    streamTable_.clear();
    if (rootOwner_ != nullptr) {
        rootOwner_->close();
        rootOwner_.reset();
    }
}

// Runs when a proxy lets go of a stream. Failures are logged and go no further, and a stream whose
// flush failed still leaves the table.
void FatClusterStreamServer::objectClosed(FatDirectoryStream* stream)
{
    Core::TraceScope scope(kClass, "objectClosed");
    try {
        const std::uint32_t key = stream->getFirstCluster();
        // Key 0 is the root region, which has no table entry to drop.
        if (key == 0)
            return;
        const auto found = streamTable_.find(key);
        // A use count of 1 means that the table holds the last reference; a higher one means that
        // another user remains.
        if (found == streamTable_.end() || found->second.use_count() != 1)
            return;
        try {
            stream->flush();
            found->second->close();
        } catch (const Core::GeneralException&) {
            // No caller can take it: a proxy is going away.
            writeClassLog(kClass, 1, "A stream's flush failed when its last user let go\n");
        }
        // This destroys the slot, so the stream pointer must not be used afterwards.
        streamTable_.erase(found);
    } catch (const Core::GeneralException&) {
        writeClassLog(kClass, 1, "A stream let go by its last user could not be looked up\n");
    }
}

// Call this after the chain's start has changed: objectClosed() looks a stream up by its current
// first cluster and would miss it under the old key. Equal numbers return early, since the emplace
// would do nothing and the erase would then drop the stream.
void FatClusterStreamServer::streamMoved(std::uint32_t oldFirstCluster, std::uint32_t newFirstCluster)
{
    Core::TraceScope scope(kClass, "streamMoved");
    const auto found = streamTable_.find(oldFirstCluster);
    if (found == streamTable_.end() || oldFirstCluster == newFirstCluster)
        return;
    const auto slot = found->second;
    streamTable_.emplace(newFirstCluster, slot);
    streamTable_.erase(oldFirstCluster);
}

} // namespace Tovra::Filesystem
