#include "tovra/src/core/CdRecording.h"

namespace Tovra {

std::uint32_t CDRLIB_GetVersion()
{
    return 0x40000; // 4.0.0
}

} // namespace Tovra
