#include "Gui/Components/Appearance.h"

namespace Tovra::Gui {

const ButtonAppearance& defaultButtonAppearance()
{
    static const ButtonAppearance appearance = [] {
        const Colour white = Colour::fromRgb(0xFF, 0xFF, 0xFF);
        const Colour grey = Colour::fromRgb(0xCC, 0xCC, 0xCC);
        return ButtonAppearance{Size{32, 16},
                                Colour::fromRgb(0x00, 0x00, 0x66),
                                Colour::fromRgb(0xC0, 0xC0, 0xC0),
                                Colour::fromRgb(0x00, 0x00, 0x00),
                                Colour::fromRgb(0xA0, 0xA0, 0xA4),
                                white,
                                white,
                                grey,
                                grey,
                                white,
                                Colour::fromRgb(0xFF, 0xCC, 0x33),
                                white,
                                Colour::fromRgb(0x66, 0xCC, 0xFF)};
    }();
    return appearance;
}

} // namespace Tovra::Gui
