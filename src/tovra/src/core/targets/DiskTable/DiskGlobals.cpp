#include "tovra/src/core/targets/DiskTable/DiskGlobals.h"

namespace Tovra {

std::int32_t lastWrittenDiskNumber = -1;

} // namespace Tovra
