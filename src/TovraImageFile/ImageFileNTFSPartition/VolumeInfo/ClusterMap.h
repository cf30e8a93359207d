// The used clusters of an NTFS volume as a sorted list of runs, with a
// movable floor for first-fit searches and one protected run; its nodes
// come from blocks of a pool.
#pragma once

#include <cstdint>

namespace Tovra {

struct NtfsVolumeInfo;

struct ClusterRun {
    std::int64_t start;
    std::int64_t length; // 0 only for the closing run
    ClusterRun* next;
};

inline constexpr int kClusterNodesPerBlock = 340;

struct ClusterNodeBlock {
    ClusterRun nodes[kClusterNodesPerBlock];
    ClusterNodeBlock* previous;
};

struct ClusterMap {
    ClusterRun* root = nullptr;
    std::int64_t floor = 0;
    std::int64_t ceiling = 0;
    ClusterNodeBlock* nodeBlocks = nullptr;
    std::uint32_t nodesInUse = 0;
    ClusterRun* freeNodes = nullptr;
    NtfsVolumeInfo* ownerVolume = nullptr;
    std::uint16_t readOnly = 0;
    std::int64_t protectedStart = 0;
    std::int64_t protectedLength = 0;
};

// One more block of free nodes; false when it cannot be had.
bool initClusterBlocks(ClusterMap* map);
void freeClusterBlocks(ClusterMap* map);

} // namespace Tovra
