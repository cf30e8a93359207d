// The first 512 bytes of a FAT12, FAT16 or FAT32 volume: boot parameter
// block, extended boot record and boot signature, kept as the sector's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace Tovra::Filesystem {

class FatBpb {
public:
    static constexpr std::size_t recordSize = 512;
    static constexpr std::size_t filesystemTypeLength = 8;
    static constexpr std::size_t volumeLabelLength = 11;

    // Zero, with the signature 0xAA55.
    FatBpb();
    // The first 512 bytes of a sector.
    explicit FatBpb(const std::uint8_t* sector);
    FatBpb(const FatBpb&) = default;
    FatBpb& operator=(const FatBpb&) = default;

    // A usable FAT boot sector; deviceSectors 0 when the device's size is
    // not known. With smallFat32 a FAT32 sector of fewer than 65525 clusters
    // passes too (the copy driver takes those that mkfs.fat makes).
    bool isFat(std::uint64_t deviceSectors, bool smallFat32 = false) const;
    void diagnosticDisplay(std::ostream& out) const;

    std::uint32_t getDataClusterCount() const;
    // 12, 16 or 32 by the data-cluster count.
    std::uint32_t getFatType() const;
    std::uint32_t getTotalSectors() const;
    std::uint32_t getSectorsPerFat() const;
    void setSectorsPerFat(std::uint32_t sectors);
    std::uint32_t getRootDirectorySectors() const;
    std::uint32_t getFirstDataSector() const;
    std::uint32_t getDataSectorCount() const;
    std::uint32_t getSectorOfCluster(std::uint32_t cluster) const;
    std::uint32_t getClusterOfSector(std::uint32_t sector) const;
    std::uint32_t getActiveFat() const;
    void setActiveFat(std::uint32_t fat);
    bool isFatMirrored() const;
    void setFatMirrored(bool on);
    std::uint32_t getVersion() const;
    // Offset 36 (FAT12/16) or 64 (FAT32).
    std::uint8_t* getExtendedBootRecord();
    const std::uint8_t* getExtendedBootRecord() const;
    std::uint8_t* getVolumeLabel();
    const std::uint8_t* getVolumeLabel() const;
    void copyVolumeLabel(const std::uint8_t* label);
    void setFilesystemType(const char* text);
    std::uint16_t getSignature() const;
    void setSignature();

    std::uint32_t getBytesPerSector() const;
    std::uint32_t getSectorsPerCluster() const;
    std::uint32_t getReservedSectorCount() const;
    std::uint32_t getFatCount() const;
    std::uint32_t getRootEntries() const;
    std::uint32_t getSectorCount16() const;
    std::uint32_t getSectorCount32() const;
    std::uint32_t getSectorsPerFat16() const;
    std::uint32_t getSectorsPerFat32() const;
    void setSectorsPerFat16(std::uint32_t sectors);
    void setSectorsPerFat32(std::uint32_t sectors);
    std::uint32_t getRootCluster() const;
    std::uint32_t getFsInfoSector() const;
    std::uint32_t getBackupBootSector() const;
    std::uint32_t getMedia() const { return bytes_[0x15]; }

    const std::uint8_t* data() const { return bytes_; }
    std::uint8_t* data() { return bytes_; }

private:
    bool isFat32Layout() const { return getDataClusterCount() >= 65525; }
    std::uint16_t u16(std::size_t offset) const;
    std::uint32_t u32(std::size_t offset) const;

    std::uint8_t bytes_[recordSize];
};

} // namespace Tovra::Filesystem
