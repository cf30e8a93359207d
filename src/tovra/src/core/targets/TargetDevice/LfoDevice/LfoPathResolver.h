// A name turned into the volume of the file-access layer that serves it and
// the file's path on that volume.
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Path/PathComponents.h"
#include "Filesystem/Status/FilesystemStatus.h"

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
    // Why no filesystem came: the status of a refused mount of the volume.
    Filesystem::FilesystemStatus refusal = Filesystem::FilesystemStatus();
};

// False when the name does not parse or no volume serves it. The resolver
// asks the file-access manager; tests may put their own in its place.
using LfoPathResolver = std::function<bool(const std::u16string& name, bool wantFilesystem, LfoResolvedPath& out)>;
LfoPathResolver& lfoPathResolver();
bool resolveThroughFileAccessLayer(const std::u16string& name, bool wantFilesystem, LfoResolvedPath& out);

} // namespace Tovra
