// The legacy interface's marked-up text (codes after "|", tabs, line feeds,
// hot-key marks) measured, wrapped, stripped and drawn into an image.
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra;
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // a text ends at its first NUL
    TextStyle style;
    style.glyphSet = &builtinGlyphSet();
    for (bool raw : {false, true})
        for (int lines : {0, 1, 3})
            (void)TextExtent(nullptr, text.c_str(), &style, 200, lines, raw);
    std::string wrapped = text;
    (void)WrapText(nullptr, wrapped.data(), &style, 120);
    std::string out;
    (void)StripFormatCodes(text.c_str(), out);
    MarkHotKeyLetter(text.c_str(), out);
    if (TvMap* target = CreateTvMap(nullptr, 200, 60, kTransparent, TvMapFlag::kPixels)) {
        DrawText(nullptr, text.c_str(), &style, 200, 0, 0, target, 0, 0, false);
        DrawText(nullptr, out.c_str(), &style, 100, 2, 1, target, 10, 5, false);
        FreeTvMap(nullptr, target);
    }
    FreeTextScratch();
    return 0;
}
