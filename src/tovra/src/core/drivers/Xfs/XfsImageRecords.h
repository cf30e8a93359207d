// The records of an XFS partition in an image: the header with the
// filesystem's geometry, a run record before each run of used blocks
// (their contents follow it), a 10-byte zero head after the last run, and
// for a bootable partition the boot track. Record data are little-endian.
// A header marked kXfsCrcRecordsMark (its sub-type) is followed by a CRC
// record of its data, and each run and the boot track by a CRC record of
// their record data and contents; older images have none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra::Xfs {

struct XfsSuperBlock;

inline constexpr std::uint8_t kXfsHeaderRecord = 45;
inline constexpr std::uint8_t kXfsShortRunRecord = 46;
inline constexpr std::uint8_t kXfsRunRecord = 47;
inline constexpr std::uint8_t kXfsEndHead = 0;
inline constexpr std::uint8_t kXfsBootTrackRecord = 6;

inline constexpr std::uint16_t kXfsHeaderLength = 24;
inline constexpr std::uint16_t kXfsRunLength = 24;
inline constexpr std::uint16_t kXfsShortRunLength = 12;
inline constexpr std::uint16_t kXfsBootTrackLength = 12;

// Sub-type of a header whose records carry CRC records.
inline constexpr std::uint8_t kXfsCrcRecordsMark = 1;

inline constexpr std::int32_t kXfsHeaderSignature = -15;
inline constexpr std::int32_t kXfsRunSignature = -14;
inline constexpr std::int32_t kXfsBootTrackSignature = -13;

// Sectors of the source disk a boot track holds, from sector 0.
inline constexpr std::uint32_t kXfsBootTrackSectors = 2048;
inline constexpr std::uint32_t kBootTrackSectorSize = 512;

// The bytes of a run's contents read, written and counted at a time.
inline constexpr std::size_t kXfsTransferBytes = 1024 * 1024;

// The header's data: the filesystem's geometry.
struct XfsSmartHeader {
    std::int32_t signature = 0;
    std::uint32_t groupCount = 0;
    std::uint32_t groupBlocks = 0;
    std::uint32_t blockSize = 0;
    std::uint64_t totalBlocks = 0;

    // The geometry of a superblock.
    static XfsSmartHeader of(const XfsSuperBlock& superBlock);
    void encode(std::uint8_t* out) const;
    static XfsSmartHeader decode(const std::uint8_t* in);
    // A block of 512 to 4096 bytes (a power of two) and allocation groups
    // that hold the filesystem's blocks.
    bool isUsable() const noexcept;
};

// A run of used blocks: first, count.
struct XfsRun {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

void encodeRun(const XfsRun& run, std::uint8_t* out);
// type 47 (24 bytes) or 46 (12 bytes).
XfsRun decodeRun(std::uint8_t type, const std::uint8_t* in);
void encodeBootTrack(std::uint8_t* out);

} // namespace Tovra::Xfs
