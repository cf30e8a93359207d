// The check box: an option toggled on and off.
#pragma once

#include "tovra/src/core/controls/MarkControl.h"

namespace Tovra {

class CheckBox : public MarkControl {
public:
    CheckBox() = default;
    ~CheckBox() override = default;

    static bool Open(CheckBox* box, int list, TagList tags = {});
    static void SetState(CheckBox* box, std::uint8_t checked, bool report);
    static std::uint8_t GetState(CheckBox* box);
    static void Close(CheckBox* box);
    static void Paint(CheckBox* box);
    static void DrawLabel(CheckBox* box);

    // A second group the box belongs to, set by the screen after Open.
    ControlGroup* secondGroup = nullptr;
};

} // namespace Tovra
