/*
 * Maps block positions of a stream, one block per cluster, onto the volume clusters of its chain,
 * and hands the resulting runs to the cluster server. Reads and writes first load as much of the
 * chain as they need, then split the range into one request per run. Writes also check the
 * read-only flag and grow the chain before any request is built, while reads stop at its end. The
 * chain is shared, so another holder can change the length this stream sees.
 */
#include "Filesystem/Fat/FatClusterStream.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatClusterStream";

} // namespace

FatClusterStream::FatClusterStream(FatClusterServer& clusterServer, const std::uint8_t* readOnly,
                                   std::shared_ptr<FatClusterChain> chain)
    : clusterServer_(&clusterServer), readOnly_(readOnly), chain_(std::move(chain)),
      clusterSize_(clusterServer.getBytesPerCluster())
{
    Core::TraceScope scope(kClass, "ctor");
}

FatClusterStream::~FatClusterStream()
{
    Core::TraceScope scope(kClass, "dtor");
}

// Takes one free cluster and wraps it in a chain, which the caller gets as a raw pointer it must
// own. Runs are given as cluster minus 2, so cluster 5 becomes the run {3, 1}.
FatClusterStream* FatClusterStream::create(FatClusterServer& clusterServer, FatFreeClusterServer& freeClusters,
                                           FatClusterChainServer& chains, const std::uint8_t* readOnly)
{
    Core::TraceScope scope(kClass, "create");
    FatReadOnlyEnforcer::check(readOnly);
    std::uint32_t found = 0;
    const std::uint32_t cluster = freeClusters.getFreeClusters(1, found);
    if (found == 0)
        raiseFatError(Core::SourceLocation("src/Filesystem/FatClusterStream", 77), FilesystemStatus::fsVolumeFull);
    return new FatClusterStream(clusterServer, readOnly, chains.createChain({FatClusterRun{cluster - 2, 1}}));
}

std::uint32_t FatClusterStream::getLength()
{
    Core::TraceScope scope(kClass, "getLength");
    populate();
    return static_cast<std::uint32_t>(chain_->getKnownLength());
}

// Loads the rest of the chain, after which its known length is its real length.
void FatClusterStream::populate()
{
    if (!chain_->isComplete())
        chain_->populate(FatClusterChain::kWholeChain);
}

std::uint32_t FatClusterStream::setLength(std::uint32_t blocks)
{
    Core::TraceScope scope(kClass, "setLength");
    FatReadOnlyEnforcer::check(readOnly_);
    // The whole chain must be known before the comparison: a partly loaded one would look too
    // short and be lengthened when it should be shortened or left alone.
    populate();
    if (chain_->getKnownLength() < blocks)
        chain_->lengthen(blocks);
    else if (chain_->getKnownLength() > blocks)
        chain_->shorten(blocks);
    return static_cast<std::uint32_t>(chain_->getKnownLength());
}

// Splits the range at each break in the chain and returns the blocks covered. Say blocks 0 to 3
// are clusters 10 to 13 and blocks 4 and 5 are clusters 20 and 21: from block 2, a count of 5
// gives {12, 2} and {20, 2} and returns 4, as the chain ends after block 5.
std::uint32_t FatClusterStream::buildRequests(std::uint32_t firstBlock, void* buffer, std::uint32_t count,
                                              bool bypassCache, std::vector<FatIoRequest>& requests)
{
    requests.clear();
    auto* position = static_cast<std::uint8_t*>(buffer);
    std::uint64_t index = firstBlock;
    std::uint64_t left = count;
    while (left > 0 && index < chain_->getKnownLength()) {
        std::uint64_t run = 0;
        const std::uint32_t cluster = chain_->getClusterAt(index, &run);
        const std::uint64_t n = std::min(left, run);
        requests.push_back({cluster, n, position, bypassCache, false});
        // The requests point into the caller's buffer without a copy, each one starting where the
        // run before it ended.
        position += n * clusterSize_;
        index += n;
        left -= n;
    }
    return static_cast<std::uint32_t>(count - left);
}

std::uint32_t FatClusterStream::readAt(std::uint32_t firstBlock, void* buffer, std::uint32_t count, bool bypassCache)
{
    Core::TraceScope scope(kClass, "readAt");
    // Loads only up to the end of the range, in 64 bits so that the sum cannot wrap.
    if (!chain_->isComplete())
        chain_->populate(std::uint64_t{firstBlock} + count);
    std::vector<FatIoRequest> requests;
    const std::uint32_t covered = buildRequests(firstBlock, buffer, count, bypassCache, requests);
    if (!requests.empty())
        clusterServer_->readMultiple(requests.size(), requests.data());
    return covered;
}

std::uint32_t FatClusterStream::prepareWrite(std::uint32_t firstBlock, const void* buffer, std::uint32_t count,
                                             bool bypassCache, std::vector<FatIoRequest>& requests)
{
    FatReadOnlyEnforcer::check(readOnly_);
    const std::uint64_t end = std::uint64_t{firstBlock} + count;
    if (!chain_->isComplete())
        chain_->populate(end);
    // The chain grows to a total length, not by an amount. Writing 2 blocks at block 5 of a
    // 3-block chain makes it 7 long, yet the requests cover just blocks 5 and 6.
    if (chain_->getKnownLength() < end)
        chain_->lengthen(end);
    return buildRequests(firstBlock, const_cast<void*>(buffer), count, bypassCache, requests);
}

std::uint32_t FatClusterStream::writeAt(std::uint32_t firstBlock, const void* buffer, std::uint32_t count,
                                        bool bypassCache)
{
    Core::TraceScope scope(kClass, "writeAt");
    std::vector<FatIoRequest> requests;
    const std::uint32_t covered = prepareWrite(firstBlock, buffer, count, bypassCache, requests);
    if (!requests.empty())
        clusterServer_->writeMultiple(requests.size(), requests.data());
    return covered;
}

// The chain has already grown when this returns, but no data is written. The buffer must stay
// valid until the caller has issued the requests.
std::uint32_t FatClusterStream::deferredWriteAt(std::uint32_t firstBlock, const void* buffer, std::uint32_t count,
                                                bool bypassCache, std::vector<FatIoRequest>& requests)
{
    Core::TraceScope scope(kClass, "deferredWriteAt");
    return prepareWrite(firstBlock, buffer, count, bypassCache, requests);
}

} // namespace Tovra::Filesystem
