// The facets of the running computer: one per disk-level manager class,
// each handing out the manager registered with the service manager.
#pragma once

#include "Core/CorvaneObject.h"
#include "Utilities/Services/ComputerFacetContainer.h"

#include <memory>

namespace Tovra::Computer {

class CurrentComputerFacetContainer : public Corvane::CorvaneObject {
public:
    CurrentComputerFacetContainer();
    ~CurrentComputerFacetContainer() override;

    // "CurrentComputerFacetContainer"
    const char* getName() const override;

    // Builds a new container with the facets of BlockDeviceManager,
    // RootPartitionNodeManager, VolumeEventManager, VolumeContainerManager,
    // NativeVolumeManager and VolumeManager, in this order.
    void createCurrentComputerFacets();

    std::shared_ptr<Utilities::ComputerFacetContainer> getFacetContainer() const { return mContainer; }

private:
    std::shared_ptr<Utilities::ComputerFacetContainer> mContainer;
};

// The container's manager of class T; null for an empty reference or a
// container without that facet.
template <class T>
T* getComputerService(const std::shared_ptr<Utilities::ComputerFacetContainer>& container)
{
    if (!container) {
        return nullptr;
    }
    auto facet = Utilities::findComputerFacet<T>(*container);
    return facet ? facet->getComponent() : nullptr;
}

} // namespace Tovra::Computer
