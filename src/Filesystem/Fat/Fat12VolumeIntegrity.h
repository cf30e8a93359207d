// FAT12 keeps no dirty bits: always clean.
#pragma once

#include "Filesystem/Fat/FatVolumeIntegrity.h"

namespace Tovra::Filesystem {

class Fat12VolumeIntegrity : public FatVolumeIntegrity {
public:
    bool getCleanlyShutdown() override { return true; }
    bool getNoHardError() override { return true; }
    void setCleanlyShutdown(bool) override {}
    void setNoHardError(bool) override {}
};

} // namespace Tovra::Filesystem
