#include "tovra/src/core/TargetDevice/LfoDevice/Neighbours/LfoPathNeighbours.h"

namespace Tovra {

LfoPathResolver& lfoPathResolver()
{
    static LfoPathResolver resolver = [](const std::u16string&, bool, LfoResolvedPath&) { return false; };
    return resolver;
}

} // namespace Tovra
