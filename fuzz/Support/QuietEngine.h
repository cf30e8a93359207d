// The engine as a fuzz target needs it: the services, errors that write no
// warnings file, and batch mode, so that no question waits for an answer.
// Made once.
#pragma once

#include "Support/FuzzServices.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"

namespace Tovra::Fuzz {

inline Corvane::CorvaneMgr& quietEngine()
{
    static const bool quiet = [] {
        gErrorReportHooks().appendToWarnings = nullptr;
        legacyRunFlags().batch = true;
        return true;
    }();
    (void)quiet;
    return services();
}

} // namespace Tovra::Fuzz
