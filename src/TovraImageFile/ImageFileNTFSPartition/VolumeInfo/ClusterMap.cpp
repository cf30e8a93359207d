/*
 * Supplies a ClusterMap with list nodes in zeroed blocks, chained through previous so that they
 * can be freed together.
 */
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/ClusterMap.h"

#include <cstdlib>

namespace Tovra {

bool initClusterBlocks(ClusterMap* map)
{
    auto* block = static_cast<ClusterNodeBlock*>(std::calloc(1, sizeof(ClusterNodeBlock)));
    // On failure the map is left exactly as it was.
    if (block == nullptr)
        return false;
    block->previous = map->nodeBlocks;
    map->nodeBlocks = block;
    // The block's last node is taken first.
    for (ClusterRun& node : block->nodes) {
        node.next = map->freeNodes;
        map->freeNodes = &node;
    }
    return true;
}

void freeClusterBlocks(ClusterMap* map)
{
    while (map->nodeBlocks != nullptr) {
        // Read before the free, since the link lives inside the block being released.
        ClusterNodeBlock* previous = map->nodeBlocks->previous;
        std::free(map->nodeBlocks);
        map->nodeBlocks = previous;
    }
    map->freeNodes = nullptr;
}

} // namespace Tovra
