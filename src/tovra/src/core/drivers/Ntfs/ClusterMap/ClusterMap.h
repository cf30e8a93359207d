// The operations on a volume's cluster-run map.
#pragma once

#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/ClusterMap.h"

#include <cstdint>
#include <iosfwd>

namespace Tovra::Ntfs {

class NtfsDriverContext;

bool initClusterMap(NtfsDriverContext& driver, NtfsVolumeInfo* owner, ClusterMap* map, std::int64_t noClusters,
                    bool readOnly);
void cleanupClusterMap(NtfsDriverContext& driver, ClusterMap* map);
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
// The longest free gap below the ceiling (the first of equal ones); false
// when no cluster is free.
bool largestFreeRun(NtfsDriverContext& driver, const ClusterMap* map, std::int64_t& start, std::int64_t& length);
bool protectClusters(NtfsDriverContext& driver, ClusterMap* map, std::int64_t& start, std::int64_t count);
bool releaseClusterRunPrim(NtfsDriverContext& driver, ClusterMap* map, std::int64_t start, std::int64_t count);
bool releaseProtectedClusters(NtfsDriverContext& driver, ClusterMap* map, std::int64_t* start,
                              std::int64_t* length);
std::int64_t getClusterFloor(NtfsDriverContext& driver, const ClusterMap* map);
bool setClusterFloor(NtfsDriverContext& driver, ClusterMap* map, std::int64_t cluster);
void checkClusterRuns(NtfsDriverContext& driver, ClusterMap* map);
void DisplayClusterRuns(NtfsDriverContext& driver, const ClusterMap* map, std::ostream& out);

} // namespace Tovra::Ntfs
