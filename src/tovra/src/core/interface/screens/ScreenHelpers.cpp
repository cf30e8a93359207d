#include "tovra/src/core/interface/screens/ScreenHelpers.h"

#include "Core/ByteOrder.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Tovra {

std::uint16_t FromLittleEndian16(std::uint16_t value) noexcept
{
    std::uint8_t bytes[2];
    std::memcpy(bytes, &value, sizeof bytes);
    return Core::loadLittleEndian16(bytes);
}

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
