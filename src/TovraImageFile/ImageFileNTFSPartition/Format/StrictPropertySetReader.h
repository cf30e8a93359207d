// Reads one property-set record from bytes, refusing any damage the reader
// meets (short data, a bad value, a wrong magic, a newer version).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra::Utilities {
class PropertySet;
}

namespace Tovra {

// The record at bytes[offset, length); offset moves past it on success.
bool readPropertySetStrictly(const std::uint8_t* bytes, std::size_t length, std::size_t& offset,
                             Utilities::PropertySet& set);

} // namespace Tovra
