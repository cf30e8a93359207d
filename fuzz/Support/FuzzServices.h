// The services a target's code reaches through the service manager: the
// settings store, the message resources (the texts of its errors) and the
// memory pool. Made once, on the first input; every target asks for it.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"

namespace Tovra::Fuzz {

inline Corvane::CorvaneMgr& services()
{
    // Kept to the end of the process: objects made from it may outlive main.
    static Corvane::CorvaneMgr* manager = [] {
        auto* made = new Corvane::CorvaneMgr(false);
        made->addObject(new Utilities::ConfigurationServer(), false);
        made->addObject(new Utilities::ResourceManager(), false);
        made->addObject(new Hal::ConvMemoryPool(), false);
        return made;
    }();
    return *manager;
}

} // namespace Tovra::Fuzz
