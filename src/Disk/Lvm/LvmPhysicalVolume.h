// One LVM2 physical volume: a partition with the LVM2 label, the physical-
// volume header and a metadata area holding the volume group's text, and
// the free and used ranges of its blocks.
#pragma once

#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/Lvm/LvmConfig.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {

class BlockDevice;

// The LVM2 checksum: zlib's CRC-32 table, register from 0xF597A6CF, not inverted.
std::uint32_t lvmChecksum(const void* data, std::size_t length) noexcept;

// The layout this system writes, in 512-byte sectors and bytes whatever the
// device's block size (LVM2's own units).
inline constexpr std::uint64_t kLvmPeStart = 384;
inline constexpr std::uint64_t kLvmMetadataOffset = 4096;
inline constexpr std::uint64_t kLvmMetadataSize = 192512;
inline constexpr std::uint64_t kLvmTextOffset = 7168;

class LvmPhysicalVolume {
public:
    LvmPhysicalVolume();
    LvmPhysicalVolume(const PartitionNodePtr& node, const PartitionNodePtr& diskNode);
    LvmPhysicalVolume(const LvmPhysicalVolume&) = default;
    LvmPhysicalVolume& operator=(const LvmPhysicalVolume&) = default;
    ~LvmPhysicalVolume();

    // The label, header and metadata text into config; false when the
    // partition holds no sound physical volume (a damaged text is logged).
    bool load(LvmConfig& config);
    // A new physical volume of config's group: its entry, label and metadata.
    // False when the partition cannot hold one; write failures throw.
    bool create(LvmConfig& config);
    void storeLabel();
    // False (nothing written) when the text does not fit the metadata area.
    bool storeMetadata(const LvmConfig& config);
    // Whether the text of config fits the metadata area.
    bool metadataFits(const LvmConfig& config) const;
    bool remove(LvmConfig& config);
    void wipeLabel();
    bool allocateStripe(const BlockDeviceExtent& extent);
    bool freeStripe(std::uint64_t firstBlock);
    // 512-byte sectors as blocks of the device; false when they are no
    // whole number of blocks.
    bool toBlocks(std::uint64_t sectors, std::uint64_t& blocks) const;

    PartitionNodePtr mNode;
    PartitionNodePtr mDiskNode;
    std::shared_ptr<BlockDevice> mBlockDevice;
    std::uint64_t mSize = 0;
    std::uint64_t mFreeBytes = 0;
    std::string mUuid;
    std::vector<BlockDeviceExtent> mFreeExtents;
    std::vector<BlockDeviceExtent> mUsedExtents;
    // First block of the data area, in blocks of the device.
    std::uint64_t mPeStart = 0;
    // The 512-byte sector (0 to 3) of the label.
    std::uint64_t mLabelSector = 0;
    // The metadata area the label declares (the written layout's by default).
    std::uint64_t mMetadataOffset = kLvmMetadataOffset;
    std::uint64_t mMetadataSize = kLvmMetadataSize;

private:
    bool usable() const;
    // The label within the first four 512-byte sectors (buffer of 2048
    // bytes), or null.
    const std::uint8_t* getLabel(std::uint8_t* buffer);
    // Bytes of the volume; false when they lie past its end.
    bool readBytes(std::uint64_t offset, std::uint64_t length, std::string& out);
    // Bytes at a byte offset, the rest of the blocks they touch kept; throws
    // when they cannot be read or written.
    void writeBytes(std::uint64_t offset, const void* data, std::uint64_t length);
    void initExtents();
    std::string metadataText(const LvmConfig& config) const;
};

} // namespace Tovra::Disk
