#include "tovra/src/core/controls/WidgetRoutines.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/GError.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

namespace Tovra {

std::int64_t getDriveSizeSetting()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (!settings)
        throw GError(GError::Internal, 0, "The configuration object is missing", true);
    const std::int64_t size = settings.getInt64(std::string(Utilities::Keys::kDriveSize.name()), 0);
    return size < 1 ? 2048 : size;
}

} // namespace Tovra
