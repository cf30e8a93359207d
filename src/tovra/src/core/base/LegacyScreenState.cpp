#include "tovra/src/core/base/LegacyScreenState.h"

namespace Tovra {

LegacyScreenState& legacyScreenState()
{
    static LegacyScreenState state;
    return state;
}

} // namespace Tovra
