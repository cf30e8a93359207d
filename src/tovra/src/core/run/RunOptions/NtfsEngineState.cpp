#include "tovra/src/core/run/RunOptions/NtfsEngineState.h"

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
