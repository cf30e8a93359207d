// The id of the GError that run raises; 0 when it returns.
#pragma once

#include "tovra/src/core/GError.h"

#include <functional>

namespace Tovra::Testing {

inline int errorCodeOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const GError& error) {
        return error.getId();
    }
    return 0;
}

} // namespace Tovra::Testing
