// The radio button: one of several choices, unchecked only through its group.
#pragma once

#include "tovra/src/core/controls/MarkControl.h"

namespace Tovra {

class RadioButton : public MarkControl {
public:
    RadioButton() = default;
    ~RadioButton() override = default;

    static bool Open(RadioButton* button, int list, TagList tags = {});
    static void SetState(RadioButton* button, std::uint8_t checked, bool report);
    static std::uint8_t GetState(RadioButton* button);
    static void Close(RadioButton* button);
    static void Paint(RadioButton* button);
    static void DrawLabel(RadioButton* button);
};

} // namespace Tovra
