// zlib's CRC-32 (crc32() of <zlib.h>: the same values), folded with
// carry-less multiplication where the CPU has it: the fingerprint of the
// stored bytes of an image stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra {

// The CRC-32 of n bytes continuing from crc (0 to start).
std::uint32_t streamCrc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n);

} // namespace Tovra
