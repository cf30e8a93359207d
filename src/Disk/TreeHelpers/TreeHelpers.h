// Walks over a node's descendants: deleting a container's volumes, finding a
// node by format, finding a node's parent.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"

#include <cstdint>

namespace Tovra::Disk {

// Deletes every volume below the container, nested containers' volumes
// first. Without keepGoing the first refusal ends it with false. With
// keepGoing a refusal is passed over and the others are still tried; the
// answer is then false when a volume below the container is still there.
bool deleteAllContainerChildren(const PartitionNodePtr& container, bool keepGoing);

// The node itself or its first descendant (depth first) of that format.
PartitionNodePtr findFirstNodeFormatInChildNodes(const PartitionNodePtr& node, PartitionNodeFormat format);
bool findNodeFormatInChildNodes(const PartitionNodePtr& node, PartitionNodeFormat format);

// The node below root that holds node as child index; null when node is not
// below root (also for root itself).
PartitionNodePtr findParentNode(const PartitionNodePtr& root, const PartitionNodePtr& node, std::uint64_t& index);

} // namespace Tovra::Disk
