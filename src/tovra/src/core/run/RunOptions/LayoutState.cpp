#include "tovra/src/core/run/RunOptions/LayoutState.h"

namespace Tovra {

LayoutOptions& layoutOptions()
{
    static LayoutOptions instance;
    return instance;
}

RestoreFixupOptions& restoreFixupOptions()
{
    static RestoreFixupOptions instance;
    return instance;
}

PreservationOptions& preservationOptions()
{
    static PreservationOptions instance;
    return instance;
}

void resetLayoutState()
{
    layoutOptions() = LayoutOptions{};
    restoreFixupOptions() = RestoreFixupOptions{};
    preservationOptions() = PreservationOptions{};
}

} // namespace Tovra
