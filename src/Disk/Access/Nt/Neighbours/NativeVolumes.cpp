#include "Disk/Access/Nt/Neighbours/NativeVolumes.h"

namespace Tovra::Disk {

namespace {

std::function<std::vector<NativeVolume>(bool)>& source()
{
    static std::function<std::vector<NativeVolume>(bool)> instance;
    return instance;
}

} // namespace

NativeVolumeTempState::~NativeVolumeTempState() = default;

std::vector<NativeVolume> listNativeVolumes(bool floppies)
{
    if (source())
        return source()(floppies);
    return {};
}

void setNativeVolumeSource(std::function<std::vector<NativeVolume>(bool floppies)> newSource)
{
    source() = std::move(newSource);
}

} // namespace Tovra::Disk
