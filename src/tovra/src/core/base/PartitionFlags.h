// Flag words of the engine's drive and partition records.
#pragma once

#include <cstdint>

namespace Tovra {

// ImagePartitionRecord::gflags: the copy drivers' verdict.
inline constexpr std::uint64_t CF_NT_FAT16 = 0x1;
inline constexpr std::uint64_t CF_SECTOR_COPY = 0x2;
inline constexpr std::uint64_t CF_NTFS = 0x4;
inline constexpr std::uint64_t CF_FAT12 = 0x8;
inline constexpr std::uint64_t CF_FAT16 = 0x10;
inline constexpr std::uint64_t CF_FAT32 = 0x18;
inline constexpr std::uint64_t CF_SWAP = 0x20;
inline constexpr std::uint64_t CF_EXT = 0x40;
inline constexpr std::uint64_t CF_DYNAMIC = 0x80;
// A partition stored as its driver's own sector image, restored by that
// driver's cloneSmart.
inline constexpr std::uint64_t CF_SMART_IMAGE = 0x100;
// The marks of the Linux filesystems' drivers: ext's, and the smart-image
// driver's with its bit beside CF_SMART_IMAGE (its own header names it).
inline constexpr std::uint64_t CF_LINUX = CF_EXT | CF_SMART_IMAGE | 0x200;

// ImagePartitionRecord::flags.
inline constexpr std::uint32_t PF_SRC_NT2000 = 0x1;
inline constexpr std::uint32_t PF_LVM = 0x2;
inline constexpr std::uint32_t PF_BITLOCKER = 0x4;

// ImageDriveRecord::flags.
inline constexpr std::uint32_t DF_HAS_CONTAINER = 0x1;
inline constexpr std::uint32_t DF_OS_VOLUMES = 0x2;
inline constexpr std::uint32_t DF_GPT_MSR = 0x4;
inline constexpr std::uint32_t DF_GPT_EFI = 0x8;

// Partition-node formats of a disk's primary container.
inline constexpr std::uint32_t kFormatUnknown = 1;
inline constexpr std::uint32_t kFormatBiosDisk = 13;
inline constexpr std::uint32_t kFormatDynamicDiskData = 18;
inline constexpr std::uint32_t kFormatGptDisk = 19;
inline constexpr std::uint32_t kFormatBiosSuperdisk = 28;
inline constexpr std::uint32_t kFormatLvmVolumeGroup = 34;

} // namespace Tovra
