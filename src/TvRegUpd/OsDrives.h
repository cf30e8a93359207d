// The second names "OS.<letter>:" of the running system's volumes, following
// the drive letters of the installed Windows, and the letters given back to
// the running system's volumes before it enters its pre-OS environment.
#pragma once

#include "WindowsRegistry/Registry.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tovra::TvRegUpd {

// A drive letter and the "MountedDevices" data that names it.
using LetterMap = std::map<char16_t, std::vector<std::uint8_t>>;

class OsDrives {
public:
    static constexpr const char16_t* kPrefix = u"OS.";

    virtual ~OsDrives();
    // Makes the second names current before a path that begins with "OS."
    // is resolved.
    virtual void translatePath(const std::u16string& path);

    // Drops the second names; the volumes have changed.
    static void invalidate();
    static bool rebuild();
    // On Windows PE the letters of the installed Windows back on the
    // running system's volumes; false when one cannot be given.
    static bool revertDriveLetters();

    // "SYSTEM\MountedDevices" of the registry: the "\DosDevices\X:" values.
    static LetterMap readMountedDeviceLetters(WindowsRegistry::Registry& registry);
    // The same of the mounted-devices key itself.
    static LetterMap readMountedDeviceLetters(WindowsRegistry::RegistryKey& mountedDevices);
};

} // namespace Tovra::TvRegUpd
