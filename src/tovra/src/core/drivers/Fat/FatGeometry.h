// Where a FAT volume's areas lie, read from its boot sector or chosen for a
// destination partition. Sector numbers are relative to the partition and
// count 512-byte units whatever the volume's own sector size: the block
// of a side holds its counts in those units.
#pragma once

#include "tovra/src/core/drivers/Fat/BPBX.h"

#include <cstdint>
#include <optional>

namespace Tovra {

inline constexpr int SRC = 0;
inline constexpr int DST = 1;

// The per-side geometry of the FAT driver.
struct FatPartInfo {
    std::uint16_t FatType = 0;
    std::uint32_t ClusterSize = 0;
    std::uint64_t firstSector = 0;
    std::uint64_t clusters = 0;
    std::uint64_t root_next_avail = 0;
    std::uint64_t data_next_avail = 0;
    std::uint64_t dir_sector = 0;
    std::uint64_t root_sector = 0;
    std::uint64_t data_sector = 0;
    std::uint64_t FAT_sector = 0;
    std::uint64_t partitionSectors = 0;
    std::uint64_t usedSectors = 0;
    // 512-byte units per sector of the volume (2 for 1024-byte sectors).
    std::uint32_t sectorUnits = 1;
    BPBX bpbx;
};

// The side's block as its boot sector holds it: counts in the volume's sectors.
BPBX onDiskBlock(const FatPartInfo& info);

// What the parse of a source boot sector found.
struct FatSourceCheck {
    int result = 0;      // 0 read, -1 not a usable FAT boot sector
    bool ntfs = false;   // an NTFS boot sector: the side holds no FAT
    bool ntLoader = false;
    bool askFat16 = false; // typed FAT12 with too many clusters
};

// What a volume typed FAT12 (id 0x01, 0x11) with more than 4084 clusters
// becomes: FAT16 unasked (a look at the volume whose answer is not kept),
// the user's answer to QUESTION_PARTITION_TYPED_AS_FAT12_ASSUME_16 (yes in
// batch runs), or refused.
enum class Fat12Overflow { ReadAsFat16, Ask, Refuse };

// Fills info from the boot sector of a partition of partitionSectors
// units starting at unit firstSector; gflags gives or takes the FAT pair.
// A volume whose counts in units do not fit the block is refused (-1).
// systemId is the entry's: a typed FAT12 with too many clusters becomes
// FAT16 (id 6) as overflow says, else raises ERROR_FAT12_TOO_MANY_CLUSTERS.
FatSourceCheck ReadBiosParameterBlock(FatPartInfo& info, const std::uint8_t* bootSector, std::uint64_t firstSector,
                                      std::uint64_t partitionSectors, std::uint64_t& gflags,
                                      std::uint8_t& systemId, Fat12Overflow overflow);

enum class FatKind { None = 0, Fat12 = 12, Fat16 = 16, Fat32 = 32 };

// The entries of the root area every FAT12/16 destination gets.
inline constexpr std::uint32_t kFatRootAreaEntries = 512;

// The kind a destination of this system id gets; the FAT pair of the
// source's gflags for a diagnostic, 0xEF or non-FAT id.
FatKind destinationFatKind(std::uint8_t systemId, std::uint64_t sourceGflags);

struct FatLayoutChoice {
    FatKind kind = FatKind::None;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t sectorsPerFat = 0;
    std::uint32_t reservedSectors = 0;
    std::uint32_t rootEntries = 0;
    std::uint32_t rootSectors = 0;
    std::uint64_t clusters = 0;
    std::uint64_t totalSectors = 0;
    // Sectors before the data area counted at the FAT size where the search ended.
    std::uint64_t systemSectorsAtEnd = 0;
};

// Cluster size and FAT size for a destination of sectors 512-byte units;
// large64k gives FAT16 above 2 GiB 64 KiB clusters. On a disk of larger
// sectors (sectorUnits units each) every area and cluster is whole
// sectors. A FAT32 takes the largest cluster size up to the table's that
// keeps 65525 clusters, else it is laid out as FAT16; a FAT16 of fewer than
// 4085 clusters is laid out as FAT12. A FAT12 takes clusters of 4 KiB, larger
// (up to 32 KiB) where its largest cluster count would leave the partition
// short.
FatLayoutChoice chooseFatLayout(FatKind kind, std::uint64_t sectors, bool large64k, std::uint32_t sectorUnits = 1);

// The destination's block from the source's: label and serial kept; the
// volume's sectors are the disk's (sectorUnits units each). firstSector and
// partitionSectors in units, hiddenSectors in the disk's sectors. A
// partition that cannot hold the system area and one cluster, or a file
// system beyond 0xFFFFFFFF units, is refused.
void init_dst_bpbx(FatPartInfo& dst, const BPBX& source, FatKind kind, std::uint64_t firstSector,
                   std::uint64_t partitionSectors, std::uint16_t sectorsPerTrack, std::uint16_t heads,
                   std::uint32_t hiddenSectors, bool large64k, std::uint32_t sectorUnits = 1);

// Sectors per cluster and system sectors without a driver, in 512-byte
// units of a partition of sectors units on a disk of sectorUnits units a
// sector; nullopt when the kind cannot be decided.
struct FatClusterSizeEstimate {
    std::uint32_t sectorsPerCluster = 0;
    std::uint64_t systemSectors = 0;
};
std::optional<FatClusterSizeEstimate> calculateFATClusterSize(std::uint8_t systemId, std::uint64_t gflags,
                                                              std::uint64_t sectors, bool large64k,
                                                              std::uint32_t sectorUnits = 1);

// The smallest partition, in 512-byte units, that -F32 makes FAT32.
inline constexpr std::uint64_t kSmallestFat32Conversion = 525256;

// Raises the error of a source root with more entries than the FAT12/16
// root of destination dst holds: the -f32 advice only where the switch
// would make the destination FAT32, else the rule that keeps it FAT12/16.
[[noreturn]] void raiseRootTooFull(const FatPartInfo& dst, bool sourceFat32, bool fat32Conversion);

// Non-zero entries 0 to clusters of a FAT held in fat (bytes long).
std::uint64_t countUsedFatEntries(int fatType, const std::uint8_t* fat, std::size_t bytes, std::uint64_t clusters);

} // namespace Tovra
