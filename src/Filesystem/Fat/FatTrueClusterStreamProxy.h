// The proxy of a stream over a real cluster chain: it also reaches the
// cluster stream itself.
#pragma once

#include "Filesystem/Fat/FatClusterStream.h"
#include "Filesystem/Fat/FatClusterStreamProxy.h"
#include "Filesystem/Fat/FatObjectOwner.h"

#include <memory>

namespace Tovra::Filesystem {

class FatTrueClusterStreamProxy : public FatClusterStreamProxy {
public:
    using ClusterStreamOwner = FatObjectOwner<FatClusterStream, FatDirectoryStream>;

    FatTrueClusterStreamProxy(const std::shared_ptr<ClusterStreamOwner>& owner,
                              FatObjectCloser<FatDirectoryStream>* closer)
        : FatClusterStreamProxy(owner, closer), clusterStreamOwner_(owner)
    {
    }
    ~FatTrueClusterStreamProxy() override { clusterStreamOwner_.reset(); }

    FatClusterStream* getClusterStream() const
    {
        get();
        return clusterStreamOwner_->getImpl();
    }

private:
    std::shared_ptr<ClusterStreamOwner> clusterStreamOwner_;
};

} // namespace Tovra::Filesystem
