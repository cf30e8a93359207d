// The work on a copy's destination around the data: a destination
// partition made ready before it is written, and after a restore the NTFS
// file operations of the image, the USB boot record's geometry and the
// management agent's files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra {

class ClonePoint;
class CloneEngineCalls;

// Before a partition restore, and before a partition copy between two disks
// neither of which is the OS-volumes disk: the destination partition's first
// sector is zeroed and its volume made again, so that nothing of the file
// system it held is taken for the new one.
void prepareDestinationPartition(ClonePoint& source, ClonePoint& destination);

// A new partition (addPartition) is created in the destination's primary
// container; otherwise the destination partition takes its entry's type,
// unless it is the boot partition of a disk whose boot code is kept in the
// saved file.
void setupDestinationPartition(ClonePoint& source, ClonePoint& destination, bool addPartition);

// After a disk restore: every NTFS partition gets the image's file
// operations; then the USB boot record's geometry fix.
void performPostCopyDiskOperations(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);
// After a partition restore: the same for the one partition, without the
// geometry fix.
void performPostCopyPartitionOperations(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination,
                                        std::size_t sourceIndex, std::size_t destinationIndex);

// After a restore run from the console: the management agent's files go
// into the restored system.
void carryConsoleAgentFiles();

} // namespace Tovra
