// The mounted filesystem of a volume, as an engine's facet finds it among the
// services (the filesystem mounter).
#pragma once

#include "Filesystem/Neutral/FileBasedFilesystem.h"
#include "Filesystem/Neutral/Volume.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <cstdint>

namespace Tovra::Filesystem {

class MountedFilesystems {
public:
    virtual ~MountedFilesystems() = default;
    // Mount type 1 when the caller may write; see FilesystemMounter.
    virtual FileBasedFilesystemRef getFilesystem(FilesystemStatus& status, const VolumeRef& volume,
                                                 std::int32_t mountType, bool force) = 0;
};

} // namespace Tovra::Filesystem
