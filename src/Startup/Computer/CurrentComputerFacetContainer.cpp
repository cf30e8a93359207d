#include "Startup/Computer/CurrentComputerFacetContainer.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Disk/VolumeManager/VolumeManager.h"

namespace Tovra::Computer {

namespace {

constexpr const char* kClassName = "CurrentComputerFacetContainer";

template <class T>
void addCurrentFacet(Utilities::ComputerFacetContainer& container)
{
    const std::uint32_t kind = Utilities::ComputerFacet<T>::kind();
    container.addFacet(std::make_shared<Utilities::CurrentComputerFacet<T>>(), kind);
}

} // namespace

CurrentComputerFacetContainer::CurrentComputerFacetContainer()
{
    Core::TraceScope scope(kClassName, "ctor");
    createCurrentComputerFacets();
}

CurrentComputerFacetContainer::~CurrentComputerFacetContainer()
{
    {
        Core::TraceScope scope(kClassName, "dtor");
    }
    mContainer.reset();
}

const char* CurrentComputerFacetContainer::getName() const
{
    return kClassName;
}

void CurrentComputerFacetContainer::createCurrentComputerFacets()
{
    Core::TraceScope scope(kClassName, "createCurrentComputerFacets");
    mContainer = std::make_shared<Utilities::ComputerFacetContainer>();
    addCurrentFacet<Disk::BlockDeviceManager>(*mContainer);
    addCurrentFacet<Disk::RootPartitionNodeManager>(*mContainer);
    addCurrentFacet<Disk::VolumeEventManager>(*mContainer);
    addCurrentFacet<Disk::VolumeContainerManager>(*mContainer);
    addCurrentFacet<Disk::NativeVolumeManager>(*mContainer);
    addCurrentFacet<Disk::VolumeManager>(*mContainer);
}

} // namespace Tovra::Computer
