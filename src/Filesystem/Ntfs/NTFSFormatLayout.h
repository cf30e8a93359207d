// The geometry of a new NTFS volume: its cluster size, where $MFT and
// $MFTMirr go, the encoded record and index buffer sizes, and the boot
// sector that records them.
#pragma once

#include <cstdint>
#include <vector>

namespace Tovra::Filesystem {

class NTFSFormatLayout {
public:
    static constexpr std::uint32_t kMaximumClusterSize = 0x10000;

    // What the boot sector of a new volume is built from.
    struct Volume {
        std::uint32_t bytesPerBlock = 512;
        std::uint64_t blockCount = 0;
        std::uint64_t sectorsPerTrack = 0;
        std::uint64_t heads = 0;
        // The absolute block number of the volume's first block.
        std::uint64_t firstBlock = 0;
        std::uint32_t version = 0x301;
        bool nt351 = false;
    };

    struct MftPlacement {
        std::uint64_t mftLcn = 0;
        std::uint64_t mirrorLcn = 0;
    };

    // The first clusters planned for the system files of a new volume.
    struct SystemFiles {
        std::uint64_t boot = 0;
        std::uint64_t mftBitmap = 0;
        std::uint64_t attributeDefinitions = 0;
        std::uint64_t logFile = 0;
        std::uint64_t rootIndex = 0;
        std::uint64_t bitmap = 0;
        std::uint64_t upCase = 0;
        // One past the last planned cluster.
        std::uint64_t end = 0;
        // Every file lies inside the volume, none over $Boot, and the
        // clusters left hold what the format adds later.
        bool fits = false;
    };

    struct Geometry {
        std::uint32_t clusterSize = 0;
        std::uint64_t totalClusters = 0;
        std::uint64_t mftLcn = 0;
        std::uint64_t mirrorLcn = 0;
        std::uint64_t mirrorDataBytes = 0;
        std::uint32_t blocksPerIndexBuffer = 0;
        std::uint32_t version = 0;
        std::uint32_t recordBytes = 1024;
    };

    // 512 B up to 512 MiB, 1 KiB up to 1 GiB, 2 KiB up to 2 GiB, else 4 KiB;
    // never below the block size.
    static std::uint32_t defaultClusterSize(std::uint64_t volumeBytes, std::uint32_t bytesPerBlock);
    // 0 takes the default; other requests are rounded down to a power of
    // two and kept between the block size and 64 KiB.
    static std::uint32_t clusterSizeFor(std::uint32_t requested, std::uint64_t volumeBytes,
                                        std::uint32_t bytesPerBlock);
    // $MFT at cluster 32, or a third of the way in (at most 3 GiB) on 3.x
    // volumes over 8 MiB; the mirror half-way, past the MFT zone.
    static MftPlacement placeMft(const Volume& volume, std::uint32_t clusterSize);
    // With $MFT at cluster 32 the small files follow $Boot and the rest the
    // mirror's data; otherwise the small files sit just below $MFT.
    static SystemFiles planSystemFiles(const Geometry& geometry);
    // The clusters the format takes after the core files: $SDS's first
    // block and its first entries' mirror, $MFT grown to its system
    // records (or the mirror's), the root's descriptor and a few index
    // blocks, with the MFT zone that other files do not get and the
    // clusters the allocator keeps in hand.
    static std::uint64_t laterClusters(const Geometry& geometry);
    // The volume bitmap's bytes: one bit a cluster, whole 8-byte words.
    static std::uint64_t bitmapBytes(std::uint64_t totalClusters);
    static std::uint64_t clustersFor(std::uint64_t bytes, std::uint32_t clusterSize);

    // A size of at least one cluster in clusters, else its negative base-2 logarithm.
    static std::int8_t encodeSize(std::uint32_t size, std::uint32_t clusterSize);
    static std::uint32_t fileRecordSize(std::uint32_t bytesPerBlock);
    static std::uint32_t indexBufferSize(std::uint32_t bytesPerBlock);

    // One sector: the template's first bytes with the volume's fields written over them.
    static std::vector<std::uint8_t> buildBootSector(const Volume& volume, std::uint32_t clusterSize,
                                                     const std::uint8_t* bootTemplate, std::uint32_t templateLength,
                                                     std::uint64_t serialNumber);
};

} // namespace Tovra::Filesystem
