/*
 * Keeps one state per process; a reset overwrites it in place, so references stay valid.
 */
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"

namespace Tovra {

ImageHeaderState& imageHeaderState()
{
    static ImageHeaderState state;
    return state;
}

void resetImageHeaderState() { imageHeaderState() = ImageHeaderState{}; }

} // namespace Tovra
