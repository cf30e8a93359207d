// The engine as a fuzz target needs it: errors write no warnings file, and a
// service manager with the message resources gives their texts. Made once.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Utilities/Resources/ResourceManager.h"
#include "tovra/src/core/GError.h"

namespace Tovra::Fuzz {

inline Corvane::CorvaneMgr& quietEngine()
{
    static Corvane::CorvaneMgr& manager = [] () -> Corvane::CorvaneMgr& {
        gErrorReportHooks().appendToWarnings = nullptr;
        static Corvane::CorvaneMgr made(false);
        made.addObject(new Utilities::ResourceManager(), false);
        return made;
    }();
    return manager;
}

} // namespace Tovra::Fuzz
