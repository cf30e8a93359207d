#include "WindowsRegistry/RegistryOpener.h"

#include "Core/Trace.h"
#include "WindowsRegistry/NtRegistry.h"
#include "WindowsRegistry/W9xRegistry.h"

namespace Tovra::WindowsRegistry {

std::shared_ptr<Registry> makeRegistry(Filesystem::LfoFilesystem& filesystem,
                                       const Filesystem::PathComponents& windowsDirectory, bool readOnly,
                                       std::int32_t& resultCode)
{
    Core::TraceScope trace("makeRegistry");
    if (NtRegistry::isRegistryPresent(filesystem, windowsDirectory))
        return NtRegistry::make(filesystem, windowsDirectory, readOnly, resultCode);
    if (W9xRegistry::isRegistryPresent(filesystem, windowsDirectory))
        return W9xRegistry::make(filesystem, windowsDirectory, readOnly, resultCode);
    resultCode = 2;
    return {};
}

} // namespace Tovra::WindowsRegistry
