#include "Utilities/Services/ComputerFacetContainer.h"

#include <atomic>

namespace Tovra::Utilities {

std::uint32_t nextFacetKind()
{
    static std::atomic<std::uint32_t> counter{0};
    return ++counter;
}

ComputerFacetContainer::ComputerFacetContainer() : shutdownManager_(std::make_shared<OrderedShutdownManager>()) {}

ComputerFacetContainer::~ComputerFacetContainer()
{
    shutdownManager_.reset();
    facets_.clear();
}

void ComputerFacetContainer::addFacet(const std::shared_ptr<Facet>& facet, std::uint32_t kind)
{
    if (!facet)
        return;
    facet->setShutdownManager(shutdownManager_);
    facets_[kind] = facet;
}

std::shared_ptr<ComputerFacetContainer::Facet> ComputerFacetContainer::getFacet(std::uint32_t kind) const
{
    const auto it = facets_.find(kind);
    return it == facets_.end() ? nullptr : it->second;
}

} // namespace Tovra::Utilities
