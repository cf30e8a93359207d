// The ATA trim of a drive's ATA device (stand-in: the ATA device commands
// are not here yet, and no drive has an ATA device).
#pragma once

#include <cstdint>

namespace Tovra::Disk {

class AtaDevice;

// Raises XDiskError: ATA commands cannot be sent.
void trimAtaRange(AtaDevice& device, std::uint64_t start, std::uint64_t count);

} // namespace Tovra::Disk
