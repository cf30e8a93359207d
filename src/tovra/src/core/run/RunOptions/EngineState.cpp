#include "tovra/src/core/run/RunOptions/EngineState.h"

namespace Tovra {

CloneArguments& cloneArguments()
{
    static CloneArguments instance;
    return instance;
}

EngineRunFlags& engineRunFlags()
{
    static EngineRunFlags instance;
    return instance;
}

} // namespace Tovra
