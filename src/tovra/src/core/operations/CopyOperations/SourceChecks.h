// The checks of a copy's source before anything is written, and the rules
// for the product's boot partitions and USB boot record that go with them.
// A check reads the source; it never writes it.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Tovra {

class ClonePoint;

// The boot record the program's own bootable USB media carry: its first
// 218 bytes and the 222 bytes at offset 224 (the six bytes between them are
// the disk time stamp and differ from medium to medium).
inline constexpr std::size_t kTovraUsbMbrHeadSize = 218;
inline constexpr std::size_t kTovraUsbMbrTailOffset = 224;
inline constexpr std::size_t kTovraUsbMbrTailSize = 222;
extern const std::array<std::uint8_t, kTovraUsbMbrHeadSize> kTovraUsbMbrHead;
extern const std::array<std::uint8_t, kTovraUsbMbrTailSize> kTovraUsbMbrTail;

// A disk's partitions are numbered in one byte: a disk with more is
// refused.
inline constexpr std::size_t kMaxNumberedPartitions = 256;

// What an operation can know before its first sector is written, asked
// before anything is: a whole disk (wholeDisk) with more partitions than
// can be numbered apart, a virtual disk source without any, and an image
// source with a span file missing or cut short, or whose frame, boot tracks
// or headers of the partitions to be written (all, or the current one) the
// image's check would refuse. Raises the message; nothing is written.
void checkBeforeWriting(ClonePoint& source, bool wholeDisk);

// Between disks of different sector sizes, before anything is written: a
// raw disk copy (-IR) or a boot track asked for (-IB) is refused, and so
// is a partition whose file system names its sector size (an NTFS volume,
// a FAT volume that is copied sector by sector) or is laid out in units
// below the destination's sector (a volume of smaller sectors or blocks, as
// a driver row reads them from its first bytes, unless that row's driver
// copies it and makes it anew); a FAT volume the FAT
// driver copies is rebuilt at the destination's size and other partitions
// keep their bytes. An image's partition is judged by what the image holds
// of its first sectors: those of a sector copy or a row's smart image. Partition: the source's index, or all of them
// when negative.
void checkSectorSizes(ClonePoint& source, ClonePoint& destination, std::int64_t partition);
// A copy routine's sector sizes as its gate judged them (checkSectorSizes
// on the same sizes and partition): raises the internal error when the gate
// judged other ones or none.
void requirePlannedSectorSizes(ClonePoint& source, ClonePoint& destination, std::int64_t partition);

// A boot track between disks of different sector sizes: its sectors mean
// nothing at the destination's. False, after a warning, when it is to be
// left out; an image's track is read past all the same.
bool bootTrackKeepsItsPlace(ClonePoint& source, ClonePoint& destination);

// mbr: a 512-byte boot record.
bool isTovraUSBMbr(const std::uint8_t* mbr);
// A point whose disk starts with that boot record gets "Tovra::FlagImageBoot":
// its boot track is copied with it.
void checkTovraUSBMbr(ClonePoint& point);
// When the source carries that boot record: the destination's geometry
// (heads, cylinders, sectors per track) into bytes 496-499 of its sector 2.
void fixTovraUSBMbrGeometry(ClonePoint& source, ClonePoint& destination);

// With the destination's boot partition to be kept (-SVB): an image whose
// primary partitions, counting an extended partition as one, leave no slot
// free raises ERROR_CANNOT_SAVE_VIRIRIZUZ_PARTITION_4_IN.
void CheckSaveViririzuz(const ImageDriveRecord& record);

// Before a disk or partition operation: the source keeps the partitions
// to copy, marked for the sector copy where their file system cannot be
// read. False, after its message, for a disk without partitions; a
// source left with nothing to copy raises.
bool checkSourcePartitions(ClonePoint& source, ClonePoint& destination);
// Partitions copied sector by sector keep their size on the destination.
void markFixedSizePartitions(const ImageDriveRecord& record);

// A capture run from the console: unless a primary partition is already
// active, the first plain FAT or NTFS primary partition becomes active in
// the image's record.
void setupActivePartition(ClonePoint& source, ClonePoint& image, ImageDriveRecord& record);

} // namespace Tovra
