#include "tovra/src/core/Switches/Groups/LayoutNeighbours.h"

#include "tovra/src/core/Switches/Groups/HandlerForms.h"

#include <utility>

namespace Tovra {

namespace {

bool settingOr(const char* key, bool defaultValue)
{
    const Utilities::ConfigurationRef store = SwitchForms::settings();
    return store ? store.getBool(key, defaultValue) : defaultValue;
}

} // namespace

bool uefiFixEfiBoot()
{
    return settingOr("Uefi::fixEFIBoot", false);
}

bool uefiDisabled()
{
    return settingOr("Uefi::disable", false);
}

bool uefiPathRetarget()
{
    return settingOr("Uefi::pathRetarget", true);
}

bool gptCrcCheckEnabled()
{
    return !settingOr("Tovra::ForceNoGptCrcCheck", false);
}

void registerPreservedPath(Utilities::ConfigurationRef settings, const std::string& oldPath,
                           const std::string& newPath, bool mustExist)
{
    const std::string view = "Preserve.Files." + oldPath;
    settings.setBool(view + ".MustExist", mustExist);
    settings.setString(view + ".RestorePath", newPath);
}

void setPreserveDestVol(int partition)
{
    SwitchForms::settings().setInt("Preserve.DestVol", partition);
}

void unpreserveImage()
{
    SwitchForms::settings().setString("Preserve.Image", "Delete");
}

void ProtectedFiles::setRecoveredImageDisposition(int disposition)
{
    SwitchForms::settings().setString("Preserve.RecoveredImage", disposition == 0 ? "Delete" : "Keep");
}

void resetLayoutNeighbours()
{
    setVirirIzuzProbe(nullptr);
}

} // namespace Tovra
