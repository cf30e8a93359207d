#include "Disk/TreeHelpers/TreeHelpers.h"

namespace Tovra::Disk {

bool deleteAllContainerChildren(const PartitionNodePtr& container, bool keepGoing)
{
    bool allDeleted = true;
    std::uint64_t i = 0;
    while (i < container->getChildCount()) {
        const PartitionNodePtr child = container->getChild(i);
        if (child->isContainer() && !deleteAllContainerChildren(child, keepGoing)) {
            if (!keepGoing) {
                return false;
            }
            allDeleted = false;
        }
        if (!child->isContainer() && !isVolumeRole(child->getRole())) {
            ++i;
            continue;
        }
        if (container->deleteChild(i)) {
            continue; // the place is free space now, skipped on the next pass
        }
        if (!keepGoing) {
            return false;
        }
        // A structural node (a data area, a chain link) may stay; a volume
        // that stays makes the whole deletion fail.
        if (isVolumeRole(child->getRole())) {
            allDeleted = false;
        }
        ++i;
    }
    return allDeleted;
}

PartitionNodePtr findFirstNodeFormatInChildNodes(const PartitionNodePtr& node, PartitionNodeFormat format)
{
    if (node == nullptr) {
        return nullptr;
    }
    if (node->getFormat() == format) {
        return node;
    }
    for (std::uint64_t i = 0; i < node->getChildCount(); ++i) {
        if (PartitionNodePtr found = findFirstNodeFormatInChildNodes(node->getChild(i), format)) {
            return found;
        }
    }
    return nullptr;
}

bool findNodeFormatInChildNodes(const PartitionNodePtr& node, PartitionNodeFormat format)
{
    return findFirstNodeFormatInChildNodes(node, format) != nullptr;
}

PartitionNodePtr findParentNode(const PartitionNodePtr& root, const PartitionNodePtr& node, std::uint64_t& index)
{
    if (root == nullptr) {
        return nullptr;
    }
    for (std::uint64_t i = 0; i < root->getChildCount(); ++i) {
        const PartitionNodePtr child = root->getChild(i);
        if (child == node) {
            index = i;
            return root;
        }
        if (PartitionNodePtr parent = findParentNode(child, node, index)) {
            return parent;
        }
    }
    return nullptr;
}

} // namespace Tovra::Disk
