// Keeping address ranges, or every page of the loaded images, in physical
// memory. Failures are results; the Windows error is not kept.
#pragma once

#include <cstddef>

namespace Tovra::Win32 {

// Grows both working-set limits by size, then locks the range.
bool lockMemory(void* start, std::size_t size);
bool unlockMemory(void* start, std::size_t size);
// Locks every image region of the address space; false when the walk fails
// part way (the locks' own results are not looked at).
bool lockImagePages();

} // namespace Tovra::Win32
