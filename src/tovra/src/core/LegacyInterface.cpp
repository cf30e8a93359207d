#include "tovra/src/core/LegacyInterface.h"

namespace Tovra {

LegacyScreenState& legacyScreenState()
{
    static LegacyScreenState state;
    return state;
}

void showErrorRequester(const char* /*text*/)
{
}

} // namespace Tovra
