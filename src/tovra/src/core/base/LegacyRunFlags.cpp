#include "tovra/src/core/base/LegacyRunFlags.h"

namespace Tovra {

LegacyRunFlags& legacyRunFlags()
{
    static LegacyRunFlags flags;
    return flags;
}

} // namespace Tovra
