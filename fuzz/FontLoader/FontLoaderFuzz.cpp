// A font image held in memory, read into a collection; every glyph of every
// font it gave is measured and drawn into a small bitmap.
#include "Gui/Fonts/Font.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Gui::FontCollection collection;
    if (!collection.load(data, size))
        return 0;
    std::uint32_t sum = 0;
    for (const Tovra::Gui::Font::Data* font : collection.fonts()) {
        for (const Tovra::Gui::Font::Glyph& glyph : font->glyphs) {
            const Tovra::Gui::Font::Glyph* found = Tovra::Gui::Font::findGlyph(*font, glyph.code);
            for (std::uint32_t x = found->imageColumn; x < font->imageEnd(*found) && x < found->imageColumn + 64; ++x)
                for (std::int32_t y = 0; y < font->height; ++y)
                    sum += font->bitmap.getPixel(std::int32_t(x), y);
        }
    }
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
