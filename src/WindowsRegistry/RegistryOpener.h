// The registry of a Windows installation that is not running, with the
// back-end its Windows directory calls for.
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Path/PathComponents.h"
#include "WindowsRegistry/Registry.h"

#include <cstdint>
#include <memory>

namespace Tovra::WindowsRegistry {

// The NT hives when all five exist, else SYSTEM.DAT and USER.DAT when both
// do; else empty with result code 2 (no registry found).
// The result code is 0 on success, else the maker's.
std::shared_ptr<Registry> makeRegistry(Filesystem::LfoFilesystem& filesystem,
                                       const Filesystem::PathComponents& windowsDirectory, bool readOnly,
                                       std::int32_t& resultCode);

} // namespace Tovra::WindowsRegistry
