// Run lists (mapping pairs) of non-resident attributes against the volume's
// map: marking and testing their clusters, and their runs given new places.
#pragma once

#include <cstdint>

namespace Tovra {
struct NtfsVolumeInfo;
struct ClusterMap;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

void allocateLCNs(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t recordNumber, std::uint8_t* record,
                  const std::uint8_t* attribute);
bool checkLCNs(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t recordNumber, std::uint8_t* record,
               const std::uint8_t* attribute);
std::int64_t getAttributeAverageRunLength(NtfsDriverContext& driver, const NtfsVolumeInfo* vol,
                                          const std::uint8_t* attribute, std::int64_t& runCount);
bool attributeCompressed(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t recordNumber,
                         std::uint8_t* record, const std::uint8_t* attribute, bool assume);
// Takes new clusters for every run of the attribute and rewrites its mapping
// pairs in the record; clusters (count entries) and lengths (ending at 0)
// are optional explicit places and lengths.
void updateVCNtoLCN(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record, std::int64_t recordNumber,
                    std::uint8_t* attribute, const std::int64_t* clusters, std::int64_t count,
                    const std::int64_t* lengths);
// Moves the map's floor to the first gap that holds all real runs together.
void reserveContiguousRuns(NtfsDriverContext& driver, const std::uint8_t* attribute, ClusterMap* map);
void convertLogicalRunsToVirtual(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                                 std::uint8_t* attribute);
void appendClusterRun(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record, std::uint8_t* attribute,
                      std::int64_t cluster, std::int64_t count, bool sparse);
const std::uint8_t* getAttrDataStart(NtfsDriverContext& driver, const NtfsVolumeInfo* vol,
                                     const std::uint8_t* attribute);

} // namespace Tovra::Ntfs
