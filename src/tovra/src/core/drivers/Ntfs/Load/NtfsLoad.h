// The NTFS load: a volume written onto a destination partition from the
// partition stream or from a volume on a drive, record by record, each
// attribute kept at its clusters or moved; then the metadata that describe
// the destination itself rebuilt. Without a destination drive nothing is
// written and the stream is only read and checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#include <string>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

// Attribute placement: keep the clusters when free, move, already placed.
inline constexpr int kPlaceKeep = 0;
inline constexpr int kPlaceMove = 1;
inline constexpr int kPlaceDone = 2;

void loadVol(NtfsDriverContext& driver, NtfsVolumeInfo* src, std::int64_t partitionIndex, NtfsVolumeInfo* dst);
void loadMFT(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst, bool place);
void loadMFTRec(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst, std::int64_t n, int mode);
// Sectors a recovery filesystem keeps in use inside the destination
// partition go to the skip set; their count. One in the partition's first
// 16 or last clusterfactor sectors is internal error 27046.
std::int64_t collectPreservedExtents(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst);
// The destination holds the source volume, or its used sectors (and the
// preserved ones) in nine tenths of its size: the load keeps the source's
// layout, moving only what lies beyond the end or on reserved clusters.
bool keepsSourceLayout(const NtfsVolumeInfo* src, const NtfsVolumeInfo* dst, std::int64_t preserved);
void checkTargetCapacity(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst,
                         std::int64_t preserved);
// The sectors a destination needs from the volume's start: the used
// clusters with the layout's ninth to spare, and, for a run the load cannot
// split (its FILE record has no room for more mapping pairs, or it is
// $MFTMirr's) and that does not fit in the room left, the run's end.
std::int64_t runRoomNeed(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
void protectMftZone(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::int64_t mftClusters);
// The clusters of the sectors (absolute, within the partition) stay free
// of data and are listed in $BadClus.
void reserveBadSectorRange(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::int64_t first, std::int64_t count);
// Absolute sector numbers of the disk, any order; runs of consecutive ones
// are reserved together.
void reserveBadSectors(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::vector<std::uint64_t> sectors);
// The ranges of a protected Kestrow boot partition on the destination's disk.
void reserveKestrowRanges(NtfsDriverContext& driver, NtfsVolumeInfo* dst);
// The destination partition's bad sectors (absolute) as the engine's surface
// scan finds them; none without an engine.
void scanDestinationSurface(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::vector<std::uint64_t>& list);
bool rangesOverlap(std::int64_t startA, std::int64_t lengthA, std::int64_t startB, std::int64_t lengthB);

// The metadata of the destination itself.
void buildMFTBadCluster(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst);
void allocateMFTBitmap(NtfsDriverContext& driver, NtfsVolumeInfo* dst, NtfsVolumeInfo* src);
void buildMFTRecBitmap(NtfsDriverContext& driver, NtfsVolumeInfo* dst);
void rebuildMFTMirror(NtfsDriverContext& driver, NtfsVolumeInfo* dst);
// A partition whose order changed has its BOOT.INI renumbered from the
// driver values' bootIniSource to bootIniDestination.
bool updateVolumeOrder(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::int64_t sourceOrder);
// s and d: the BOOT.INI partition numbers before and after; true when the
// text was changed.
bool patchBootIni(NtfsDriverContext& driver, char* text, std::size_t length, int s, int d);

} // namespace Tovra::Ntfs
