// What a filesystem tells after it renamed its volume, found among the
// services (the filesystem event manager).
#pragma once

#include "Filesystem/Neutral/Volume.h"

namespace Tovra::Filesystem {

class VolumeNameChanges {
public:
    virtual ~VolumeNameChanges() = default;
    virtual void notifyPostVolumeNameChange(const VolumeRef& volume) = 0;
};

} // namespace Tovra::Filesystem
