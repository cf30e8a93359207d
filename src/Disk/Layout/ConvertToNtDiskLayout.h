// The layouts of the partition graph in the form Windows takes.
#pragma once

#include "Disk/Layout/NativePartitionLayoutData.h"
#include "Platform/DiskIo.h"

#include <cstddef>
#include <memory>

namespace Tovra::Disk {

// A zero-filled structure followed by its entries; the back-end sends
// driveLayoutSize(PartitionCount) bytes of it.
using NtDriveLayoutPtr = std::shared_ptr<DRIVE_LAYOUT_INFORMATION_EX>;

// The bytes of a layout with count entries.
constexpr std::size_t driveLayoutSize(std::size_t count)
{
    return offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) + count * sizeof(PARTITION_INFORMATION_EX);
}

// Four entries per boot record, the first sector read as the master boot
// record; offsets and lengths in bytes of the drive's sectors.
NtDriveLayoutPtr ConvertBiosMbrToNtDiskLayout(const BootSectorList& sectors, std::uint32_t bytesPerSector);
// One entry per slot up to the last one in use.
NtDriveLayoutPtr ConvertGptToNtDiskLayout(const GptLayoutRecord& record, std::uint32_t bytesPerSector);

} // namespace Tovra::Disk
