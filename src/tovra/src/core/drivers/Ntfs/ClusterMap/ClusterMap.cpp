#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"

#include <algorithm>
#include <new>
#include <ostream>

namespace Tovra::Ntfs {

namespace {

bool usable(const ClusterMap* map)
{
    return NTFS_ASSERT(map) && NTFS_ASSERT(map->root);
}

std::int64_t endOf(const ClusterRun* run)
{
    return run->start + run->length;
}

// Merges the new run with the predecessor and the successor it touches.
void checkMerge(NtfsDriverContext& driver, ClusterMap* map, ClusterRun* previous, ClusterRun* run)
{
    if (previous != nullptr && endOf(previous) == run->start) {
        previous->length += run->length;
        previous->next = run->next;
        freeNode(driver, map, run);
        run = previous;
    }
    ClusterRun* next = run->next;
    if (next != nullptr && endOf(run) == next->start) {
        run->length += next->length;
        run->next = next->next;
        freeNode(driver, map, next);
    }
}

} // namespace

ClusterRun* getNode(NtfsDriverContext&, ClusterMap* map)
{
    if (map->freeNodes == nullptr && !initClusterBlocks(map))
        raiseInternalError(22003, "Unable to allocate node for Cluster mapping - memory resources are probably "
                                  "exhausted");
    ClusterRun* node = map->freeNodes;
    map->freeNodes = node->next;
    node->start = 0;
    node->length = 0;
    node->next = nullptr;
    ++map->nodesInUse;
    return node;
}

void freeNode(NtfsDriverContext&, ClusterMap* map, ClusterRun* n)
{
    if (!NTFS_ASSERT(n))
        return;
    n->next = map->freeNodes;
    map->freeNodes = n;
    --map->nodesInUse;
}

bool initClusterMap(NtfsDriverContext& driver, NtfsVolumeInfo* owner, ClusterMap* map, std::int64_t noClusters,
                    bool readOnly)
{
    Core::TraceScope scope("initClusterMap");
    if (!NTFS_ASSERT(map) || !NTFS_ASSERT(noClusters))
        return false;
    map->floor = 0;
    map->ceiling = noClusters;
    map->nodeBlocks = nullptr;
    map->freeNodes = nullptr;
    map->nodesInUse = 0;
    map->readOnly = readOnly ? 1 : 0;
    map->ownerVolume = owner;
    map->protectedStart = 0;
    map->protectedLength = 0;
    map->root = getNode(driver, map);
    map->root->start = noClusters;
    return true;
}

void cleanupClusterMap(NtfsDriverContext& driver, ClusterMap* map)
{
    Core::TraceScope scope("cleanupClusterMap");
    if (map == nullptr)
        return;
    while (map->root != nullptr) {
        ClusterRun* next = map->root->next;
        freeNode(driver, map, map->root);
        map->root = next;
    }
    map->floor = 0;
    map->ceiling = 0;
    freeClusterBlocks(map);
    map->nodesInUse = 0;
    map->protectedStart = 0;
    map->protectedLength = 0;
}

bool getClusterRunPrim(NtfsDriverContext& driver, ClusterMap* map, std::int64_t count, std::int64_t& start,
                       bool identifyOnly)
{
    if (!usable(map) || count <= 0)
        return false;
    const std::int64_t floor = map->floor;
    ClusterRun* previous = nullptr;
    ClusterRun* run = map->root;
    while (run->next != nullptr && endOf(run) < floor) {
        previous = run;
        run = run->next;
    }
    std::int64_t place;
    ClusterRun* after; // the run the new one follows; null for the head
    if (floor < run->start && run->start - floor >= count) {
        place = floor;
        after = previous;
    } else {
        for (;;) {
            place = endOf(run);
            if (run->next == nullptr || run->next->start - place >= count)
                break;
            run = run->next;
        }
        after = run;
    }
    start = place;
    if (identifyOnly)
        return place < map->ceiling;
    ClusterRun* node = getNode(driver, map);
    node->start = place;
    node->length = count;
    if (place > map->ceiling - count) {
        freeNode(driver, map, node);
        return false;
    }
    if (after == nullptr) {
        node->next = map->root;
        map->root = node;
    } else {
        node->next = after->next;
        after->next = node;
    }
    checkMerge(driver, map, after, node);
    return place < map->ceiling;
}

bool identifyClusterRun(NtfsDriverContext& driver, ClusterMap* map, std::int64_t count, std::int64_t& start)
{
    return getClusterRunPrim(driver, map, count, start, true);
}

bool getClusterRun(NtfsDriverContext& driver, ClusterMap* map, std::int64_t count, std::int64_t& start)
{
    bool result = identifyClusterRun(driver, map, count, start);
    if (result)
        result = getClusterRunPrim(driver, map, count, start, false);
    if (diagnosticsOn() && map != nullptr)
        checkClusterRuns(driver, map);
    return result;
}

bool getClusterRunAt(NtfsDriverContext& driver, ClusterMap* map, std::int64_t at, std::int64_t count,
                     bool restoreFloor)
{
    Core::TraceScope scope("getClusterRunAt");
    if (!usable(map))
        return false;
    const std::int64_t oldFloor = map->floor;
    if (!setClusterFloor(driver, map, at)) {
        driver.NTFSError(static_cast<int>(ERROR_COULD_NOT_SET_CLUSTER_FLOOR));
        return false;
    }
    std::int64_t found = 0;
    bool result;
    if (identifyClusterRun(driver, map, count, found) && found != at)
        result = false;
    else
        result = getClusterRunPrim(driver, map, count, found, false) && found == at;
    if (restoreFloor && !setClusterFloor(driver, map, oldFloor)) {
        driver.NTFSError(static_cast<int>(ERROR_COULD_NOT_RESET_CLUSTER_FLOOR));
        return false;
    }
    if (diagnosticsOn())
        checkClusterRuns(driver, map);
    return result;
}

bool identifyClusterRunAt(NtfsDriverContext& driver, ClusterMap* map, std::int64_t at, std::int64_t count,
                          bool restoreFloor)
{
    if (!usable(map))
        return false;
    const std::int64_t oldFloor = map->floor;
    if (!setClusterFloor(driver, map, at))
        return false;
    std::int64_t found = 0;
    const bool result = identifyClusterRun(driver, map, count, found) && found == at && at <= map->ceiling - count;
    if (restoreFloor && !setClusterFloor(driver, map, oldFloor)) {
        driver.NTFSError(static_cast<int>(ERROR_COULD_NOT_RESET_CLUSTER_FLOOR));
        return false;
    }
    return result;
}

bool largestFreeRun(NtfsDriverContext&, const ClusterMap* map, std::int64_t& start, std::int64_t& length)
{
    start = 0;
    length = 0;
    if (!usable(map))
        return false;
    std::int64_t from = 0;
    for (const ClusterRun* run = map->root; run != nullptr; run = run->next) {
        const std::int64_t gap = std::min(run->start, map->ceiling) - from;
        if (gap > length) {
            start = from;
            length = gap;
        }
        from = std::max(from, endOf(run));
    }
    if (map->ceiling - from > length) {
        start = from;
        length = map->ceiling - from;
    }
    return length > 0;
}

bool protectClusters(NtfsDriverContext& driver, ClusterMap* map, std::int64_t& start, std::int64_t count)
{
    if (!usable(map) || map->protectedLength != 0)
        return false;
    if (!getClusterRun(driver, map, count, start))
        return false;
    map->protectedStart = start;
    map->protectedLength = count;
    return true;
}

bool releaseClusterRunPrim(NtfsDriverContext& driver, ClusterMap* map, std::int64_t start, std::int64_t count)
{
    if (!usable(map) || count <= 0)
        return false;
    ClusterRun* previous = nullptr;
    ClusterRun* run = map->root;
    while (run != nullptr && endOf(run) < start) {
        previous = run;
        run = run->next;
    }
    if (run == nullptr || start < run->start || start + count > endOf(run))
        return false;
    const std::int64_t oldEnd = endOf(run);
    if (start == run->start) {
        if (count == run->length) {
            if (run->next == nullptr) {
                run->start = oldEnd;
                run->length = 0;
            } else {
                if (previous == nullptr)
                    map->root = run->next;
                else
                    previous->next = run->next;
                freeNode(driver, map, run);
            }
        } else {
            run->start += count;
            run->length -= count;
        }
    } else if (start + count < oldEnd) {
        ClusterRun* front = getNode(driver, map);
        front->start = run->start;
        front->length = start - run->start;
        front->next = run;
        if (previous == nullptr)
            map->root = front;
        else
            previous->next = front;
        run->start = start + count;
        run->length = oldEnd - (start + count);
    } else {
        run->length -= count;
        if (run->next == nullptr) {
            ClusterRun* closing = getNode(driver, map);
            closing->start = oldEnd;
            run->next = closing;
        }
    }
    return true;
}

bool releaseProtectedClusters(NtfsDriverContext& driver, ClusterMap* map, std::int64_t* start,
                              std::int64_t* length)
{
    if (start != nullptr)
        *start = 0;
    if (length != nullptr)
        *length = 0;
    if (!NTFS_ASSERT(map))
        return false;
    if (map->protectedLength == 0)
        return true;
    if (!releaseClusterRunPrim(driver, map, map->protectedStart, map->protectedLength))
        return false;
    if (start != nullptr)
        *start = map->protectedStart;
    if (length != nullptr)
        *length = map->protectedLength;
    map->protectedStart = 0;
    map->protectedLength = 0;
    return true;
}

std::int64_t getClusterFloor(NtfsDriverContext&, const ClusterMap* map)
{
    return NTFS_ASSERT(map) ? map->floor : 0;
}

bool setClusterFloor(NtfsDriverContext&, ClusterMap* map, std::int64_t cluster)
{
    if (!NTFS_ASSERT(map) || cluster < 0 || cluster >= map->ceiling)
        return false;
    map->floor = cluster;
    return true;
}

void checkClusterRuns(NtfsDriverContext& driver, ClusterMap* map)
{
    if (map == nullptr)
        return;
    for (const ClusterRun* run = map->root; run != nullptr && run->next != nullptr; run = run->next) {
        if (endOf(run) == run->next->start)
            driver.NTFSError(static_cast<int>(ERROR_2_CONTIGUOUS_MERGEABLE_BLOCKS_ENCOUNTERED));
    }
}

void DisplayClusterRuns(NtfsDriverContext&, const ClusterMap* map, std::ostream& out)
{
    out << "\n\t\t---------------------------------------------------\n"
        << "\t\tCluster Allocation Map\n"
        << "\t\t---------------------------------------------------\n";
    if (map != nullptr) {
        std::int64_t previousEnd = 0;
        for (const ClusterRun* run = map->root; run != nullptr; run = run->next) {
            if (run->start != previousEnd)
                out << "\t\t\t\t\t\t\tGap: " << run->start - previousEnd << "\n";
            out << "\t\tStart: " << run->start << " Length: " << run->length << " Next: " << endOf(run) << "\n";
            previousEnd = endOf(run);
        }
    }
    out << "\n";
}

} // namespace Tovra::Ntfs
