#include "tovra/src/core/CloneEngine/Neighbours/EngineNeighbours.h"

namespace Tovra {

int convertFingerprintIdentifier(const char*, char* out, std::size_t size)
{
    if (size > 0)
        out[0] = '\0';
    return 1;
}

} // namespace Tovra
