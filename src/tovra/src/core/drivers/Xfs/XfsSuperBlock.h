// The fields of an XFS primary superblock the copy driver reads, and the
// geometry test that tells whether the driver can copy the filesystem.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra::Xfs {

inline constexpr std::size_t kSuperBlockSize = 512;
inline constexpr std::uint32_t kSuperBlockMagic = 0x58465342; // "XFSB"
// The block buffers of the capture and the restore hold one block.
inline constexpr std::uint32_t kMaxBlockSize = 4096;
inline constexpr std::uint32_t kMinBlockSize = 512;

struct XfsSuperBlock {
    std::uint32_t magic = 0;
    std::uint32_t blockSize = 0;
    std::uint64_t totalBlocks = 0;
    std::uint32_t groupBlocks = 0;
    std::uint32_t groupCount = 0;
    std::uint16_t version = 0;
    std::uint16_t sectorSize = 0;
    std::uint8_t blockLog = 0;
    std::uint8_t sectorLog = 0;
    std::uint8_t groupBlockLog = 0;
    std::uint64_t freeBlocks = 0;

    // From the first 512 bytes of the partition (big-endian on disk).
    static XfsSuperBlock parse(const std::uint8_t* bytes);

    bool hasMagic() const noexcept { return magic == kSuperBlockMagic; }
    // The free-space tree blocks carry the long (56-byte) header.
    bool isVersion5() const noexcept { return (version & 1) != 0; }
    // The magic and a geometry the driver can walk and copy: a power-of-two
    // block of 512 to 4096 bytes matching its log, a power-of-two sector
    // no larger than a block matching its log, allocation groups whose
    // size matches its log and that cover the filesystem, and no more free
    // blocks than blocks.
    bool isCopyable() const noexcept { return hasMagic() && damage() == nullptr; }
    // What keeps a superblock with the magic from being copied; nullptr
    // when nothing does (or when the magic is missing: no XFS at all).
    const char* damage() const noexcept;
    // Blocks of allocation group a (the last one may be shorter).
    std::uint64_t groupLength(std::uint32_t group) const noexcept;
    // The used bytes in KiB, rounded down.
    std::uint64_t usedKiB() const noexcept;
};

} // namespace Tovra::Xfs
