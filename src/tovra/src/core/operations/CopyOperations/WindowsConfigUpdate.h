// The Windows installations of a restored or copied destination told of their
// new disk or partition: BCD stores, mounted devices, boot files and the
// BIOS/UEFI conversion. A failed update ends the operation with its error;
// the restored data stays.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Utilities {
class PropertySet;
}

namespace Tovra {

class ClonePoint;

void updateWindowsDiskConfig(ClonePoint& source, ClonePoint& destination);
void updateWindowsPartitionConfig(ClonePoint& source, ClonePoint& destination);
// After a restore of an image to a whole disk: the running system's UEFI
// boot files onto the disk and its boot manager adjusted.
void fixUefiBootOfDestination(ClonePoint& destination);

// The update of a disk of this computer (its number in the disk table):
// why it failed, empty when it was done or had nothing to do. A peer runs
// it for the disks of its own.
std::string updateLocalWindowsConfig(std::uint8_t disk, const Utilities::PropertySet& set);
// The same, a failure raised.
void LocalUpdateWindowsConfig(std::uint8_t disk, const Utilities::PropertySet& set);
[[noreturn]] void raiseWindowsConfigNotUpdated(int disk, const std::string& reason);

} // namespace Tovra
