// A Windows bitmap file held in memory, read into a bitmap; what was read
// is walked pixel by pixel through its palette.
#include "Gui/Drawing/Bitmap.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Gui::Bitmap bitmap;
    if (!bitmap.assignFile(data, size))
        return 0;
    std::uint32_t sum = 0;
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        for (std::int32_t x = 0; x < bitmap.width(); ++x)
            sum += bitmap.getPixel(x, y) < bitmap.palette()->size() ? bitmap.colourAt(x, y).value() : 1;
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
