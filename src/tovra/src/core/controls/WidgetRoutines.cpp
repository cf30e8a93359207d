/*
 * Reads the drive-size setting from the run's configuration through the static CorvaneMgr handle,
 * and keeps the error raised without a configuration in a message table as well.
 */
#include "tovra/src/core/controls/WidgetRoutines.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

const Utilities::StringTableEntry kWidgetMessages[] = {
    {"ERROR_CONFIGURATION_MISSING", ERROR_CONFIGURATION_MISSING, kConfigurationMissing},
};
const Utilities::StringTable kWidgetMessageTable(kWidgetMessages, std::size(kWidgetMessages));

} // namespace

std::int64_t getDriveSizeSetting()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (!settings)
        throw GError(GError::Internal, static_cast<int>(ERROR_CONFIGURATION_MISSING), kConfigurationMissing, true);
    const std::int64_t size = settings.getInt64(std::string(Utilities::Keys::kDriveSize.name()), 0);
    // An unset value arrives as 0 and, like a negative one, gives 2048; 1 is the smallest value
    // kept.
    return size < 1 ? 2048 : size;
}

} // namespace Tovra
