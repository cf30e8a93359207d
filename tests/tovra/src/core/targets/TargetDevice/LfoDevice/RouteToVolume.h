// The image-file device's names on V:\ served by a test's volume.
#pragma once

#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoPathResolver.h"

#include <string>

namespace Tovra::Testing {

// Puts a resolver in place that gives names on V:\ to volume while it is
// set, and answers the one it replaced.
inline LfoPathResolver routeToVolume(const Filesystem::LfoFilesystemRef& volume)
{
    LfoPathResolver replaced = lfoPathResolver();
    lfoPathResolver() = [&volume](const std::u16string& name, bool, LfoResolvedPath& out) {
        if (name.rfind(u"V:\\", 0) != 0 || !volume)
            return false;
        out.volume = u"V:\\";
        out.components = Filesystem::splitPath(name.substr(3));
        out.filesystem = volume;
        return true;
    };
    return replaced;
}

} // namespace Tovra::Testing
