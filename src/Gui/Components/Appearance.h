// The look values of the toolkit's push button.
#pragma once

#include "Gui/Drawing/Colour.h"
#include "Gui/Drawing/Region.h"

namespace Tovra::Gui {

struct ButtonAppearance {
    Size padding;
    Colour frameColour;
    Colour disabledFrameColour;
    Colour textColour;
    Colour disabledTextColour;
    Colour faceColour;
    Colour ringColour;
    Colour pressedFaceColour;
    Colour pressedRingColour;
    Colour hotFaceColour;
    Colour hotRingColour;
    Colour defaultFaceColour;
    Colour defaultRingColour;
};

const ButtonAppearance& defaultButtonAppearance();

} // namespace Tovra::Gui
