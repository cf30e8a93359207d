// The drive layout Windows takes with IOCTL_DISK_SET_DRIVE_LAYOUT_EX, in its
// x64 layout.
#pragma once

#include "Platform/Types.h"

#include <cstddef>
#include <cstdint>

namespace Tovra::Disk {

inline constexpr std::uint32_t PARTITION_STYLE_MBR = 0;
inline constexpr std::uint32_t PARTITION_STYLE_GPT = 1;

struct PARTITION_INFORMATION_MBR {
    std::uint8_t PartitionType;
    BOOLEAN BootIndicator;
    BOOLEAN RecognizedPartition;
    std::uint32_t HiddenSectors;
    GUID PartitionId;
};

struct PARTITION_INFORMATION_GPT {
    GUID PartitionType;
    GUID PartitionId;
    std::uint64_t Attributes;
    WCHAR Name[36];
};

struct PARTITION_INFORMATION_EX {
    std::uint32_t PartitionStyle;
    std::int64_t StartingOffset;
    std::int64_t PartitionLength;
    std::uint32_t PartitionNumber;
    BOOLEAN RewritePartition;
    BOOLEAN IsServicePartition;
    union {
        PARTITION_INFORMATION_MBR Mbr;
        PARTITION_INFORMATION_GPT Gpt;
    };
};

struct DRIVE_LAYOUT_INFORMATION_MBR {
    std::uint32_t Signature;
    std::uint32_t CheckSum;
};

struct DRIVE_LAYOUT_INFORMATION_GPT {
    GUID DiskId;
    std::int64_t StartingUsableOffset;
    std::int64_t UsableLength;
    std::uint32_t MaxPartitionCount;
};

struct DRIVE_LAYOUT_INFORMATION_EX {
    std::uint32_t PartitionStyle;
    std::uint32_t PartitionCount;
    union {
        DRIVE_LAYOUT_INFORMATION_MBR Mbr;
        DRIVE_LAYOUT_INFORMATION_GPT Gpt;
    };
    PARTITION_INFORMATION_EX PartitionEntry[1];
};

static_assert(sizeof(PARTITION_INFORMATION_EX) == 144);
static_assert(offsetof(PARTITION_INFORMATION_EX, Mbr) == 32);
static_assert(offsetof(PARTITION_INFORMATION_EX, Gpt.Name) == 72);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, Gpt.MaxPartitionCount) == 40);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) == 48);

// The bytes of a layout with count entries.
constexpr std::size_t driveLayoutSize(std::size_t count)
{
    return offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) + count * sizeof(PARTITION_INFORMATION_EX);
}

} // namespace Tovra::Disk
