// Empties the regions a filesystem names before a resize and reserves each
// with a placeholder file, writing progress lines to the console stream.
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"

#include <cstdint>
#include <iostream>
#include <vector>

namespace Tovra::Filesystem {

class LfoSpaceMaker {
public:
    explicit LfoSpaceMaker(std::ostream& console = std::cout) : mConsole(console) {}
    virtual ~LfoSpaceMaker();

    // Regions in sectors; each emptied region gets its placeholder's name.
    // False at the first region that cannot be emptied.
    virtual bool makeSpace(const LfoFilesystemRef& filesystem, std::vector<ResizeExtent>& regions,
                           std::uint32_t sectorsPerCluster, std::uint16_t bytesPerSector);

private:
    std::ostream& mConsole;
};

} // namespace Tovra::Filesystem
