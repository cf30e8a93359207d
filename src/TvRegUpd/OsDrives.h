// The second names "OS.<letter>:" of the running system's volumes, following
// the drive letters of the installed Windows, and the letters given back to
// the running system's volumes before it enters its pre-OS environment.
#pragma once

#include "Filesystem/Path/PathTranslator.h"
#include "WindowsRegistry/Registry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Tovra::TvRegUpd {

// A drive letter and the "MountedDevices" data that names it.
using LetterMap = std::map<char16_t, std::vector<std::uint8_t>>;

// A volume of the running system as the letter revert sees it.
class LetteredVolume {
public:
    virtual ~LetteredVolume() = default;
    // Upper case; 0 without a letter.
    virtual char16_t letter() const = 0;
    virtual bool setLetter(char16_t letter) = 0;
    virtual bool removeLetter() = 0;
};

class OsDrives : public Filesystem::PathTranslator {
public:
    static constexpr const char16_t* kPrefix = u"OS.";

    ~OsDrives() override;
    // Makes the second names current before a path that begins with "OS."
    // is resolved; the path itself stays.
    void translatePath(std::u16string& path) override;

    // Drops the second names; the volumes have changed.
    static void invalidate();
    static bool rebuild();
    // On Windows PE the letters of the installed Windows back on the
    // running system's volumes; false when one cannot be given.
    static bool revertDriveLetters();
    // The revert over the two maps: a letter of the installed Windows goes
    // to the volume whose running letter names the same partition; the
    // others get free letters of the mask from C upward. X is left alone.
    static bool revertDriveLetters(const LetterMap& running, const LetterMap& installed,
                                   const std::vector<LetteredVolume*>& volumes,
                                   const std::function<std::uint32_t()>& logicalDrives);

    // The letters of the Windows installation the running machine starts.
    static LetterMap readInstalledMountedDevices();
    // "SYSTEM\MountedDevices" of the registry: the "\DosDevices\X:" values.
    static LetterMap readMountedDeviceLetters(WindowsRegistry::Registry& registry);
    // The same of the mounted-devices key itself.
    static LetterMap readMountedDeviceLetters(WindowsRegistry::RegistryKey& mountedDevices);
};

} // namespace Tovra::TvRegUpd
