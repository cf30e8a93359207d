// Makes the cluster-chain objects of a mounted volume; caches nothing.
#pragma once

#include "Filesystem/Fat/FatClusterChain.h"

#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class FatClusterChainServer {
public:
    FatClusterChainServer(FatTableSet& tableSet, FatFreeClusterServer& freeClusters,
                          const FatEntryClassifier& classifier, const std::uint8_t* readOnly);
    ~FatClusterChainServer();

    // A new chain linked over the runs.
    std::shared_ptr<FatClusterChain> createChain(const std::vector<FatClusterRun>& runs);
    std::shared_ptr<FatClusterChain> loadChain(std::uint32_t firstCluster);
    // What the chains made from now on ask for the clusters directory
    // entries name; null: none.
    void setNamedClusters(FatNamedClusters* named) { named_ = named; }

private:
    FatTableSet* tableSet_;
    FatFreeClusterServer* freeClusters_;
    const FatEntryClassifier* classifier_;
    const std::uint8_t* readOnly_;
    FatNamedClusters* named_ = nullptr;
};

} // namespace Tovra::Filesystem
