// Whether a picture is on the legacy screen near a place.
#pragma once

#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/TvMap.h"

#include <cstddef>
#include <cstdint>

namespace Tovra::Testing {

// The icon's pixels (its transparent ones aside) with its corner within 30
// pixels right of and below (x, y).
inline bool iconShownNear(int x, int y, const TvMap* icon)
{
    for (int dy = 0; dy <= 30; ++dy)
        for (int dx = 0; dx <= 30; ++dx) {
            bool all = true;
            for (int iy = 0; all && iy < icon->height; ++iy)
                for (int ix = 0; all && ix < icon->width; ++ix) {
                    const std::uint8_t c = icon->pixels[std::size_t(iy) * std::size_t(icon->rowLength) + ix];
                    all = c == kTransparent || *screenPixel(x + dx + ix, y + dy + iy) == c;
                }
            if (all)
                return true;
        }
    return false;
}

} // namespace Tovra::Testing
