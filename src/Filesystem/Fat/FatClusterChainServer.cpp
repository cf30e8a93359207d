/*
 * Builds chain objects over one shared set of table, free-cluster server, classifier and read-only
 * flag. It stores only pointers to them, so they must outlive the server and the chains it hands
 * out.
 */
#include "Filesystem/Fat/FatClusterChainServer.h"

#include "Core/Trace.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatClusterChainServer";

} // namespace

FatClusterChainServer::FatClusterChainServer(FatTableSet& tableSet, FatFreeClusterServer& freeClusters,
                                             const FatEntryClassifier& classifier, const std::uint8_t* readOnly)
    : tableSet_(&tableSet), freeClusters_(&freeClusters), classifier_(&classifier), readOnly_(readOnly)
{
    Core::TraceScope scope(kClass, "ctor");
}

FatClusterChainServer::~FatClusterChainServer()
{
    Core::TraceScope scope(kClass, "dtor");
}

std::shared_ptr<FatClusterChain> FatClusterChainServer::createChain(const std::vector<FatClusterRun>& runs)
{
    Core::TraceScope scope(kClass, "createChain");
    return std::make_shared<FatClusterChain>(*tableSet_, *freeClusters_, *classifier_, readOnly_, runs, named_);
}

std::shared_ptr<FatClusterChain> FatClusterChainServer::loadChain(std::uint32_t firstCluster)
{
    Core::TraceScope scope(kClass, "loadChain");
    // Each call gives a separate object. Two loads of the same first cluster keep their own
    // extents, so a change made through one does not update the other's list.
    return std::make_shared<FatClusterChain>(*tableSet_, *freeClusters_, *classifier_, readOnly_, firstCluster, named_);
}

} // namespace Tovra::Filesystem
