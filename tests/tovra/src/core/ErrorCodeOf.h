// The id of the GError that run raises; 0 when it returns.
#pragma once

#include "tovra/src/core/base/GError.h"

#include <gtest/gtest.h>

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

// The GError that run raises; a failure of the test when it returns.
inline GError errorOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const GError& error) {
        return error;
    }
    ADD_FAILURE() << "no GError was raised";
    return GError(0, 0, "", true);
}

} // namespace Tovra::Testing
