// Entry to the logical file-access layer (stand-in: its own component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Tovra::Filesystem {

class LfoFilesystemManager : public Corvane::CorvaneObject {
public:
    ~LfoFilesystemManager() override = default;
};

} // namespace Tovra::Filesystem
