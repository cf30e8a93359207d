// Search for a short byte string inside a range of a buffer.
#pragma once

#include <cstdint>

namespace Tovra::Core {

// The offset from base of the first occurrence of the length bytes of
// pattern that starts at or after base + start and before
// base + end - length (an occurrence ending exactly at end is not found);
// -1 when there is none. An empty pattern is found at start when
// start < end; a negative start or length finds nothing.
int FindBytes(int start, const std::uint8_t* base, int end, const std::uint8_t* pattern, int length);

} // namespace Tovra::Core
