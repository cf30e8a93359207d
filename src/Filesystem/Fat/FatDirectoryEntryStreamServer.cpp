#include "Filesystem/Fat/FatDirectoryEntryStreamServer.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatClusterStreamServer.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatDirectoryEntryStreamServer";

} // namespace

FatDirectoryEntryStreamServer::FatDirectoryEntryStreamServer(FatClusterStreamServer& clusterStreams,
                                                             const std::uint8_t* readOnly)
    : FatObjectServer(kClass), clusterStreams_(&clusterStreams), readOnly_(readOnly)
{
    Core::TraceScope scope(kClass, "ctor");
}

FatDirectoryEntryStreamServer::~FatDirectoryEntryStreamServer()
{
    Core::TraceScope scope(kClass, "dtor");
}

CountedPtr<FatDirectoryEntryStreamProxy>
FatDirectoryEntryStreamServer::proxyOver(const Slot& slot)
{
    return CountedPtr<FatDirectoryEntryStreamProxy>(new FatDirectoryEntryStreamProxy(slot, this));
}

CountedPtr<FatDirectoryEntryStreamProxy> FatDirectoryEntryStreamServer::getStream(std::uint32_t firstCluster)
{
    Core::TraceScope scope(kClass, "getStream");
    if (const auto* slot = find(firstCluster))
        return proxyOver(*slot);
    CountedPtr<FatClusterStreamProxy> stream = clusterStreams_->getStream(firstCluster);
    std::uint32_t maximumLength = kMaximumLength;
    if (firstCluster == 0)
        maximumLength = stream->get()->getLength() * stream->get()->getBlockSize();
    auto entries = std::make_shared<FatDirectoryEntryStream>(readOnly_, stream, maximumLength);
    return proxyOver(enter(firstCluster, std::move(entries)));
}

CountedPtr<FatDirectoryEntryStreamProxy> FatDirectoryEntryStreamServer::createStream(const FatNewDirectory& values)
{
    Core::TraceScope scope(kClass, "createStream");
    FatReadOnlyEnforcer::check(readOnly_);
    CountedPtr<FatTrueClusterStreamProxy> clusters = values.clusterStream;
    const bool made = !clusters;
    if (made)
        clusters = clusterStreams_->createStream();
    const std::uint32_t first = clusters->getClusterStream()->getFirstCluster();
    std::shared_ptr<FatDirectoryEntryStream> entries;
    try {
        if (made && values.clusterCount > 1 && clusters->get()->setLength(values.clusterCount) < values.clusterCount)
            raiseFatError(TOVRA_HERE, FilesystemStatus::fsVolumeFull);
        entries = std::make_shared<FatDirectoryEntryStream>(
            readOnly_, clusters, kMaximumLength, values.root, values.parentCluster, values.creationDate,
            values.creationTime, values.creationFineTime, values.writeDate, values.writeTime, values.lastAccessDate);
    } catch (const Core::GeneralException&) {
        // The clusters made here go back.
        if (made) {
            clusters.reset();
            clusterStreams_->deleteStream(first);
        }
        throw;
    }
    const std::uint32_t key = entries->getFirstCluster();
    return proxyOver(enter(key, std::move(entries)));
}

void FatDirectoryEntryStreamServer::deleteStream(std::uint32_t firstCluster)
{
    Core::TraceScope scope(kClass, "deleteStream");
    FatReadOnlyEnforcer::check(readOnly_);
    const auto* slot = find(firstCluster);
    if (slot != nullptr && !(*slot)->isClosed())
        (*slot)->get()->flush();
    clusterStreams_->deleteStream(firstCluster);
    erase(firstCluster);
}

void FatDirectoryEntryStreamServer::streamMoved(std::uint32_t oldFirstCluster, std::uint32_t newFirstCluster)
{
    const CountedPtr<FatDirectoryEntryStreamProxy> held = getStream(oldFirstCluster);
    moved(oldFirstCluster, newFirstCluster);
}

} // namespace Tovra::Filesystem
