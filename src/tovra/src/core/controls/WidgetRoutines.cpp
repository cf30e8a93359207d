#include "tovra/src/core/controls/WidgetRoutines.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/GError.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cmath>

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

double snapToWhole(double x)
{
    const double whole = std::trunc(x);
    const double fraction = x - whole;
    if (std::fabs(fraction) < 1e-6)
        return x;
    if (fraction > 0)
        return fraction > 0.5 ? whole : std::trunc(x + 0.5);
    return fraction < -0.5 ? whole : std::trunc(x - 0.5);
}

} // namespace Tovra
