/*
 * Defines the two interfaces' virtual destructors in one place, outside their headers.
 */
#include "Filesystem/Neighbours/PartitionNode.h"
#include "Filesystem/Neighbours/VolumeEventManagerObserver.h"

namespace Tovra::Filesystem {

PartitionNode::~PartitionNode() = default;
VolumeEventManagerObserver::~VolumeEventManagerObserver() = default;

} // namespace Tovra::Filesystem
