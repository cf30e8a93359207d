#include "tovra/src/core/interface/screens/ScreenHelpers.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"

#include <algorithm>
#include <string>

namespace Tovra {

bool getNoConvertFlag() noexcept
{
    return restoreFixupOptions().noConvert;
}

std::uint32_t RequesterHeightForText(const char* text) noexcept
{
    int feeds = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        feeds += *p == '\n' ? 1 : 0;
    return std::uint32_t(106 + 13 * std::max(0, feeds - 2));
}

} // namespace Tovra
