// The filesystem services found among the engine services by class.
#pragma once

#include "Core/Assert.h"
#include "Corvane/CorvaneMgr.h"

namespace Tovra::Filesystem {

// The registered service of class T; its absence is an internal fault,
// which the lookup reports.
template <class T>
T& findFilesystemService()
{
    T* found = Corvane::CorvaneMgr::getStaticHandle().get<T>();
    if (found == nullptr) {
        throw Core::XAssert(Core::SourceLocation("Corvane/Corvane", 191), "false");
    }
    return *found;
}

} // namespace Tovra::Filesystem
