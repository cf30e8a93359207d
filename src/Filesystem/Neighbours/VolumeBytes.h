// Bytes of a volume read through its block device, for the engines'
// stand-ins that recognise a volume from its on-disk signatures.
#pragma once

#include "Filesystem/Neutral/Volume.h"

#include <cstdint>
#include <vector>

namespace Tovra::Filesystem {

// False when the range does not lie within the device.
bool readVolumeBytes(const VolumeRef& volume, std::uint64_t offset, std::size_t length,
                     std::vector<std::uint8_t>& bytes);

} // namespace Tovra::Filesystem
