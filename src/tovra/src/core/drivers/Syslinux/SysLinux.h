// SYSLINUX on a FAT volume: LDLINUX.SYS lists its own further sectors in a
// table of 64 sector pointers after its magic number, and the volume's boot
// sector points at its first sector. When the FAT driver writes the file
// at a new place, contiguously, both follow from the first sector.
// SYSLINUX 4 and later keep an extent list there instead; such a file and
// its boot sector are left as written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra {

class SysLinux {
public:
    static constexpr std::uint32_t kMagic = 0x3EB202FE;
    static constexpr std::size_t kPointerCount = 64;
    // Where the magic number may lie in the file's first data.
    static constexpr std::size_t kLastMagicOffset = 512;
    // After the magic: the checksum and the pointer of file sector 1.
    static constexpr std::size_t kChecksumOffset = 12;
    static constexpr std::size_t kPointersOffset = 16;
    static constexpr std::size_t kBootPointerOffset = 504;

    // firstSector counts from the start of the volume; sectorCount is the
    // file's length in 512-byte sectors, rounded up.
    SysLinux(std::uint64_t firstSector, std::uint64_t sectorCount);
    virtual ~SysLinux();

    // The table in the file's first length bytes, rewritten in place: true
    // when the file may be written as patched, false when the object is to
    // be dropped (no table, more sectors than pointers, a table past the
    // buffer, or the layout of SYSLINUX 4 and later), the data unchanged.
    bool PatchSectorPointers(std::uint8_t* data, std::size_t length) const;
    // The pointer at byte 504 of a boot sector with its 0xAA55 signature;
    // false, the sector unchanged, without the signature or when it is the
    // boot sector of SYSLINUX 4 and later.
    bool PatchBootSector(std::uint8_t* bootSector) const;

    std::uint64_t getFirstSector() const noexcept { return firstSector_; }
    std::uint64_t getSectorCount() const noexcept { return sectorCount_; }

    // The offset of the magic number in the first length bytes, or -1.
    static long findMagic(const std::uint8_t* data, std::size_t length);
    // The patch area at offset is that of SYSLINUX 4 and later: its data
    // sector count and dword count agree.
    static bool isExtentLayout(const std::uint8_t* data, std::size_t length, std::size_t offset);

private:
    std::uint64_t firstSector_;
    std::uint64_t sectorCount_;
};

} // namespace Tovra
