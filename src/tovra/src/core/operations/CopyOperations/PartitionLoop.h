// The order of every disk and partition operation: the measuring pass, the
// image frame around the partitions, one partition through the driver
// chosen for it, and a disk's first track.
#pragma once

#include <cstddef>
#include <memory>

namespace Tovra {

class ClonePoint;
class CloneInterface;
class CloneEngineCalls;
struct GrubHolder;
struct LiloHolder;

// A partition restore the sector copy would cut is refused before the
// destination partition is touched (unless space checks are overridden).
void refuseSectorRestoreThatDoesNotFit(CloneEngineCalls& engine, ClonePoint& image, ClonePoint& destination,
                                       std::size_t from, std::size_t to);

// A FAT partition of an image whose files and directories the clusters of
// its destination partition cannot hold is refused
// (ERROR_TARGET_FAT_PARTITION_TOO_SMALL) before anything is written.
void refuseFatRestoreThatDoesNotFit(CloneEngineCalls& engine, ClonePoint& image, ClonePoint& destination,
                                    std::size_t from, std::size_t to);

// A partition whose destination partition cannot hold it is refused by the
// driver that takes it (refuseDestinationThatDoesNotFit: a FAT root the
// FAT12/16 root cannot hold, ext files the new filesystem cannot hold, an
// NTFS load larger than the partition) before anything is written, also
// with space checks overridden: one partition (from, to), or every
// partition of a disk operation, each with the destination entry at its
// own index.
void refusePartitionThatDoesNotFit(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination,
                                   std::size_t from, std::size_t to);
void refusePartitionsThatDoNotFit(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);

// The driver for the partition at the source's current volume: a smart
// image's driver, the file-system driver that takes the partition, else
// the sector copy.
std::shared_ptr<CloneInterface> chooseCopyDriver(CloneEngineCalls& engine, ClonePoint& source,
                                                 ClonePoint& destination);

// One partition from the source's current volume to the destination's:
// ERROR_UNKNOWN_VOLUME_TYPE without a driver; a smart sector image through
// the driver's smart copy.
void copyCurrentPartition(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, GrubHolder& grub,
                          LiloHolder& lilo);

void CopyPartition(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, std::size_t sourceIndex,
                   std::size_t destinationIndex, GrubHolder& grub, LiloHolder& lilo);
void CopyPartition(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, std::size_t sourceIndex,
                   std::size_t destinationIndex);

void ProcessAllPartitions(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, GrubHolder& grub,
                          LiloHolder& lilo);
void ProcessAllPartitions(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);

// For an image: header, drive data and boot track before the partitions,
// drive data, index, span table and end record after them.
void CopyAllPartitions(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination,
                       bool withMeasuringPass, GrubHolder& grub, LiloHolder& lilo);
void CopyAllPartitions(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination,
                       bool withMeasuringPass);

// With "Tovra::FlagImageBoot" on the source: its first track onto the
// destination's.
void CopyBootTrack(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);

} // namespace Tovra
