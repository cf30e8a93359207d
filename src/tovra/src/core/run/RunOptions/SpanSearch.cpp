#include "tovra/src/core/run/RunOptions/SpanSearch.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/SpanFileTarget.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <Poco/Exception.h>

#include <string>

namespace Tovra {

bool findSpanAutomatically(SpanFileTarget& target)
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (!settings)
        throw Poco::NullPointerException("ConfigurationServer");
    if (!settings.get(Utilities::Keys::kIsAutoName) && !settings.get(Utilities::Keys::kIsMulticastMode))
        return false;
    if (target.checkSpan(false))
        return true;
    const std::string original = target.spanName();
    if (!original.empty() && original[0] == '@')
        return false;
    for (const char letter : settings.get(Utilities::Keys::kDriveList)) {
        const std::string current = target.spanName();
        const std::size_t separator = current.find_first_of("\\/");
        if (separator == std::string::npos)
            continue;
        target.renameSpan(std::string(1, letter) + ":" + current.substr(separator));
        if (target.checkSpan(false))
            return true;
    }
    // What the user is asked about is the drive of the image's own name.
    target.renameSpan(original);
    return false;
}

} // namespace Tovra
