// The CRC-32 of IEEE 802.3 (zlib's, reflected polynomial 0xEDB88320,
// complemented in and out) of GPT, zip and the filesystem records. Not the
// image's own CRC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra::Core {

// The CRC of length bytes continuing from the CRC previous of the bytes
// before them (0 for none).
std::uint32_t crc32(const void* data, std::size_t length, std::uint32_t previous = 0) noexcept;

} // namespace Tovra::Core
