#include "Disk/VolumeContainer/VolumeContainerFormat.h"

namespace Tovra::Disk {

VolumeContainerFormat::VolumeContainerFormat()
{
    VolumeContainerFormatRegistry::instance().add(this);
}

VolumeContainerFormat::~VolumeContainerFormat()
{
    if (VolumeContainerFormatRegistry::exists()) {
        VolumeContainerFormatRegistry::instance().remove(this);
    }
}

} // namespace Tovra::Disk
