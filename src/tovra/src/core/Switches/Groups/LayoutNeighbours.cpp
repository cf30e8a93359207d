#include "tovra/src/core/Switches/Groups/LayoutNeighbours.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/DestinationLayout/BootPartition.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/Switches/Groups/HandlerForms.h"

#include <Poco/Util/AbstractConfiguration.h>

#include <utility>

namespace Tovra {

namespace {

bool settingOr(const Utilities::SettingKey<bool>& key)
{
    const Utilities::ConfigurationRef store = SwitchForms::settings();
    return store ? store.get(key) : key.defaultValue();
}

} // namespace

bool gptCrcCheckEnabled()
{
    return !settingOr(Utilities::Keys::kForceNoGptCrcCheck);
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

ProtectedFiles::ProtectedFiles(Utilities::ConfigurationRef settings, ClonePoint&, ClonePoint&)
    : settings_(std::move(settings))
{
}

bool ProtectedFiles::preProcessProtectedFileSet(int, int)
{
    Poco::Util::AbstractConfiguration::Keys files;
    if (settings_)
        settings_.get()->keys("Preserve.Files", files);
    if (!files.empty())
        throw GError(GError::Usage, 0,
                     "The files to preserve cannot be kept: file preservation is not part of this build. "
                     "Nothing was written.",
                     false);
    return true;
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
