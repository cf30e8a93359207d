/*
 * Keeps one shared directory object for each key and hands out counted proxies over it. A request
 * first looks in the table inherited from the object server; only a miss opens an entry stream,
 * wraps it in a directory and enters that in the table. Creating and deleting check the read-only
 * flag before they touch any stream.
 */
#include "Filesystem/Fat/FatDirectoryServer.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamServer.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatDirectoryServer";

} // namespace

void FatDirectoryProxy::throwClosed() const
{
    raiseFatError(Core::SourceLocation("src/Filesystem/FatDirectoryProxy", 35), FilesystemStatus::fsDirectoryClosed);
}

// Keeps pointers to both helpers and to the read-only flag, so these must outlive the server.
FatDirectoryServer::FatDirectoryServer(FatDirectoryEntryStreamServer& entryStreams, FatNameHelper& nameHelper,
                                       const std::uint8_t* readOnly, std::uint32_t rootCluster)
    : FatObjectServer(kClass), entryStreams_(&entryStreams), nameHelper_(&nameHelper), readOnly_(readOnly), rootCluster_(rootCluster)
{
    Core::TraceScope scope(kClass, "ctor");
}

FatDirectoryServer::~FatDirectoryServer()
{
    Core::TraceScope scope(kClass, "dtor");
}

CountedPtr<FatDirectoryProxy> FatDirectoryServer::proxyOver(const Slot& slot)
{
    return CountedPtr<FatDirectoryProxy>(new FatDirectoryProxy(slot, this));
}

CountedPtr<FatDirectoryProxy> FatDirectoryServer::getDirectory(std::uint32_t firstCluster)
{
    Core::TraceScope scope(kClass, "getDirectory");
    if (const auto* slot = find(firstCluster))
        return proxyOver(*slot);
    // The root is asked for and entered as 0, but its records are read from rootCluster_: with
    // rootCluster_ 2, key 0 opens the stream at cluster 2.
    auto entries = entryStreams_->getStream(firstCluster == 0 ? rootCluster_ : firstCluster);
    auto directory = std::make_shared<FatDirectory>(*nameHelper_, readOnly_, entries, firstCluster == 0, false);
    return proxyOver(enter(firstCluster, std::move(directory)));
}

CountedPtr<FatDirectoryProxy> FatDirectoryServer::createDirectory(const FatNewDirectory& values)
{
    Core::TraceScope scope(kClass, "createDirectory");
    FatReadOnlyEnforcer::check(readOnly_);
    auto entries = entryStreams_->createStream(values);
    auto directory = std::make_shared<FatDirectory>(*nameHelper_, readOnly_, entries, values.root, true);
    // Read before the call below, because argument order is unspecified and the move could empty
    // directory first.
    const std::uint32_t key = directory->getDirectoryCluster();
    return proxyOver(enter(key, std::move(directory)));
}

// The check comes first, so a refusal leaves the directory as it was. The flush runs while the
// clusters still belong to it, and the table entry goes last, so a failing deleteStream leaves it
// in place. The held proxy spans the whole sequence.
void FatDirectoryServer::deleteDirectory(std::uint32_t firstCluster)
{
    Core::TraceScope scope(kClass, "deleteDirectory");
    FatReadOnlyEnforcer::check(readOnly_);
    CountedPtr<FatDirectoryProxy> held = getDirectory(firstCluster);
    held->get()->checkDeleteable();
    held->get()->flush();
    entryStreams_->deleteStream(firstCluster);
    erase(firstCluster);
}

void FatDirectoryServer::directoryMoved(std::uint32_t oldFirstCluster, std::uint32_t newFirstCluster)
{
    // Opens the directory when it is not open yet, so that there is an entry to move, and holds a
    // proxy during the change.
    const CountedPtr<FatDirectoryProxy> held = getDirectory(oldFirstCluster);
    moved(oldFirstCluster, newFirstCluster);
}

} // namespace Tovra::Filesystem
