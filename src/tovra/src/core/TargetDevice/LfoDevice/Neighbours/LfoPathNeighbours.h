// What the image-file device needs of the file-access layer's path grammar
// and filesystem manager, not here yet: a name is turned into the volume
// that serves it and the file's path on that volume. This machine has no
// such layer, so no name reaches a volume.
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Path/PathComponents.h"

#include <functional>
#include <string>

namespace Tovra {

struct LfoResolvedPath {
    Filesystem::LfoFilesystemRef filesystem;
    Filesystem::PathComponents components;
    // The volume part of the name, compared to keep a volume between opens.
    std::u16string volume;
    int disk = -1;
    int partition = -1;
};

// False when the name does not parse or no volume serves it.
using LfoPathResolver = std::function<bool(const std::u16string& name, bool wantFilesystem, LfoResolvedPath& out)>;
LfoPathResolver& lfoPathResolver();

} // namespace Tovra
