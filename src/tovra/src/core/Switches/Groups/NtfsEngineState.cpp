/*
 * Keeps one shared options object; restoring defaults overwrites it in place, so references stay
 * valid.
 */
#include "tovra/src/core/Switches/Groups/NtfsEngineState.h"

namespace Tovra {

NtfsEngineOptions& ntfsEngineOptions()
{
    static NtfsEngineOptions options;
    return options;
}

void setNtfsEngineDefaults()
{
    ntfsEngineOptions() = NtfsEngineOptions{};
}

} // namespace Tovra
