// The superblock of an ext2, ext3 or ext4 filesystem: whether the system
// can handle it, its fields, a write-back and a mount-safety test.
#pragma once

#include "Filesystem/Neutral/Volume.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace Tovra::Filesystem {

class ExtSuperBlock {
public:
    static constexpr std::size_t kSize = 1024;
    static constexpr std::uint16_t kMagic = 0xEF53;

    static constexpr std::uint32_t kCompatJournal = 0x04;
    static constexpr std::uint32_t kCompatSupported = 0x34;
    static constexpr std::uint32_t kIncompatRecover = 0x004;
    static constexpr std::uint32_t kIncompatMetaBg = 0x010;
    static constexpr std::uint32_t kIncompat64Bit = 0x080;
    // File types, recovery, extents, 64-bit and flexible block groups.
    static constexpr std::uint32_t kIncompatSupported = 0x2C6;
    static constexpr std::uint32_t kIncompatExt4 = 0x2D6;
    static constexpr std::uint32_t kRoCompatSupported = 0x7B;

    // Reads the superblock of the volume; a device too small or with an
    // unusual block size leaves it all zero (invalid).
    explicit ExtSuperBlock(const VolumeRef& volume);
    // Over bytes already read (at most 1024 are taken).
    ExtSuperBlock(const std::uint8_t* bytes, std::size_t length);

    bool isValid() const noexcept;
    // No journal, no feature beyond the ext2/ext3 engine's.
    bool isExt2() const noexcept;
    bool isExt3() const noexcept;
    bool isExt4() const noexcept;

    // Up to the first zero byte, at most 16 bytes.
    std::string getVolumeLabel() const;
    std::uint64_t getBlockSize() const noexcept;
    std::uint64_t getFragmentSize() const noexcept;
    std::uint32_t getInodeSize() const noexcept;
    std::uint32_t getFirstInode() const;
    // With the high half of the block count on a 64-bit filesystem; 0
    // for a superblock without blocks per group.
    std::uint64_t getGroupCount() const;

    std::uint64_t getBlocksCount() const noexcept;
    std::uint32_t getInodesCount() const noexcept { return u32(0); }
    std::uint32_t getReservedBlocksCount() const noexcept { return u32(8); }
    std::uint32_t getFreeBlocksCount() const noexcept { return u32(12); }
    std::uint32_t getFreeInodesCount() const noexcept { return u32(16); }
    std::uint32_t getFirstDataBlock() const noexcept { return u32(20); }
    std::uint32_t getBlocksPerGroup() const noexcept { return u32(32); }
    std::uint32_t getFragmentsPerGroup() const noexcept { return u32(36); }
    std::uint32_t getInodesPerGroup() const noexcept { return u32(40); }
    std::uint16_t getMagic() const noexcept { return u16(56); }
    std::uint16_t getState() const noexcept { return u16(58); }
    std::uint16_t getMinorRevisionLevel() const noexcept { return u16(62); }
    std::uint32_t getRevisionLevel() const noexcept { return u32(76); }
    std::uint32_t getCompatibleFeatures() const noexcept { return u32(92); }
    std::uint32_t getIncompatibleFeatures() const noexcept { return u32(96); }
    std::uint32_t getReadOnlyCompatibleFeatures() const noexcept { return u32(100); }
    std::uint32_t getJournalInode() const noexcept { return u32(224); }

    void setFreeBlocksCount(std::uint32_t value) noexcept { setU32(12, value); }
    void setFreeInodesCount(std::uint32_t value) noexcept { setU32(16, value); }
    void adjustFreeBlocksCount(std::int64_t difference) noexcept;
    void adjustFreeInodesCount(std::int64_t difference) noexcept;
    bool isDirty() const noexcept { return mDirty; }

    // Writes the superblock back when it was adjusted.
    void flush(const VolumeRef& volume);
    std::ostream& diagnosticDisplay(std::ostream& out) const;
    bool isSafeToMount(bool forWriting) const;

    const std::array<std::uint8_t, kSize>& bytes() const noexcept { return mBytes; }

private:
    std::uint32_t u32(std::size_t offset) const noexcept;
    std::uint16_t u16(std::size_t offset) const noexcept;
    void setU32(std::size_t offset, std::uint32_t value) noexcept;

    std::array<std::uint8_t, kSize> mBytes{};
    bool mDirty = false;
};

} // namespace Tovra::Filesystem
