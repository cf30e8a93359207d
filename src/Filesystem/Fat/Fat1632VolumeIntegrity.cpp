#include "Filesystem/Fat/Fat1632VolumeIntegrity.h"

#include "Filesystem/Fat/FatReadOnlyEnforcer.h"

namespace Tovra::Filesystem {

void Fat1632VolumeIntegrity::setBit(std::uint32_t mask, bool on)
{
    FatReadOnlyEnforcer::check(readOnly_);
    const std::uint32_t entry = tableSet_.getEntry(1);
    tableSet_.setEntry(1, on ? entry | mask : entry & ~mask);
    tableSet_.flushChunkOf(1);
}

} // namespace Tovra::Filesystem
