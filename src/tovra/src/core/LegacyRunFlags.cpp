#include "tovra/src/core/LegacyRunFlags.h"

namespace Tovra {

LegacyRunFlags& legacyRunFlags()
{
    static LegacyRunFlags flags;
    return flags;
}

} // namespace Tovra
