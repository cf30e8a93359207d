// The used clusters of an NTFS volume as a sorted list of runs, with a
// movable floor for first-fit searches and one protected run.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace Tovra::Ntfs {

class NtfsDriverContext;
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

bool initClusterMap(NtfsDriverContext& driver, NtfsVolumeInfo* owner, ClusterMap* map, std::int64_t noClusters,
                    bool readOnly);
void cleanupClusterMap(NtfsDriverContext& driver, ClusterMap* map);
bool initClusterBlocks(ClusterMap* map);
void freeClusterBlocks(ClusterMap* map);
// Internal error 22003 when the pool cannot grow.
ClusterRun* getNode(NtfsDriverContext& driver, ClusterMap* map);
void freeNode(NtfsDriverContext& driver, ClusterMap* map, ClusterRun* node);

bool getClusterRunPrim(NtfsDriverContext& driver, ClusterMap* map, std::int64_t count, std::int64_t& start,
                       bool identifyOnly);
bool identifyClusterRun(NtfsDriverContext& driver, ClusterMap* map, std::int64_t count, std::int64_t& start);
bool getClusterRun(NtfsDriverContext& driver, ClusterMap* map, std::int64_t count, std::int64_t& start);
bool getClusterRunAt(NtfsDriverContext& driver, ClusterMap* map, std::int64_t at, std::int64_t count,
                     bool restoreFloor);
bool identifyClusterRunAt(NtfsDriverContext& driver, ClusterMap* map, std::int64_t at, std::int64_t count,
                          bool restoreFloor);
bool protectClusters(NtfsDriverContext& driver, ClusterMap* map, std::int64_t& start, std::int64_t count);
bool releaseClusterRunPrim(NtfsDriverContext& driver, ClusterMap* map, std::int64_t start, std::int64_t count);
bool releaseProtectedClusters(NtfsDriverContext& driver, ClusterMap* map, std::int64_t* start,
                              std::int64_t* length);
std::int64_t getClusterFloor(NtfsDriverContext& driver, const ClusterMap* map);
bool setClusterFloor(NtfsDriverContext& driver, ClusterMap* map, std::int64_t cluster);
void checkClusterRuns(NtfsDriverContext& driver, ClusterMap* map);
void DisplayClusterRuns(NtfsDriverContext& driver, const ClusterMap* map, std::ostream& out);

} // namespace Tovra::Ntfs
