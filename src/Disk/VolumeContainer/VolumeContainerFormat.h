// A partitioning scheme that yields volume containers: each registered
// format makes the scheme's container manager.
#pragma once

#include "Utilities/StringTable.h"

#include <memory>

namespace Tovra::Disk {

class RootPartitionNodeManager;
class VolumeContainerManagerSpecific;
class VolumeEventManager;

class VolumeContainerFormat {
public:
    // Appends the format to the registry.
    VolumeContainerFormat();
    VolumeContainerFormat(const VolumeContainerFormat&) = delete;
    VolumeContainerFormat& operator=(const VolumeContainerFormat&) = delete;
    // Removes it.
    virtual ~VolumeContainerFormat();

    virtual std::shared_ptr<VolumeContainerManagerSpecific> createManager(RootPartitionNodeManager& nodes,
                                                                          VolumeEventManager& events) = 0;
};

using VolumeContainerFormatRegistry = Utilities::SimpleStaticRegistry<VolumeContainerFormat*>;

} // namespace Tovra::Disk
