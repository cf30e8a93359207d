// Process-wide state of the application disk layer that the operation loop
// and the end-of-run code read.
#pragma once

#include <cstdint>

namespace Tovra {

// The disk number of the last successful DiskWrite; -1 before any.
extern std::int32_t lastWrittenDiskNumber;

} // namespace Tovra
