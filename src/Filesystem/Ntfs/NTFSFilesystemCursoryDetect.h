// Whether a volume holds NTFS, its format, dirty bit and label, read from
// the boot sector and the FILE records of $MFT, $Volume and $Boot without
// mounting it. Nothing is kept between calls.
#pragma once

#include "Filesystem/Format/FilesystemFormatType.h"
#include "Filesystem/Neutral/Volume.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

using NTFSRawRecord = std::shared_ptr<std::vector<std::uint8_t>>;

bool looksLikeNTFS(const VolumeRef& volume);
// The boot sector is one device block of the volume.
bool isBootSectorNtfs(const std::uint8_t* bootSector, const VolumeRef& volume);
// The raw record n of an MFT taken to start contiguously at its first
// cluster, without fixups; empty when it cannot be read.
NTFSRawRecord getSystemMFTRecord(const VolumeRef& volume, std::uint64_t recordNumber);
// The version as (major << 8) | minor, and whether $Boot is NT 3.51's.
bool getVolumeVersion(const VolumeRef& volume, std::uint16_t& version, bool& nt351);
bool getVolumeVersion(const VolumeRef& volume, bool& nt351);
bool getVolumeVersion(const VolumeRef& volume, std::array<std::uint8_t, 12>& volumeInformation);
bool getFilesystemFormat(const VolumeRef& volume, FilesystemFormatType& format, bool& dirty);
bool getVolumeLabel(const VolumeRef& volume, std::u16string& label);

} // namespace Tovra::Filesystem
