// The Windows installations of a restored or copied destination told of their
// new disk or partition: BCD stores, mounted devices, boot files and the
// BIOS/UEFI conversion. A failed update ends the operation with its error;
// the restored data stays.
#pragma once

namespace Tovra {

class ClonePoint;

void updateWindowsDiskConfig(ClonePoint& source, ClonePoint& destination);
void updateWindowsPartitionConfig(ClonePoint& source, ClonePoint& destination);
// After a restore of an image to a whole disk: the running system's UEFI
// boot files onto the disk and its boot manager adjusted.
void fixUefiBootOfDestination(ClonePoint& destination);

} // namespace Tovra
