// The push button of the requesters, screens and menus.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

namespace Tovra {

class Button : public System {
public:
    Button();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~Button() override = default;

    // The caller constructs the object and keeps owning it: Cycle holds its arrow by smart
    // pointer, opens it here and calls Close before releasing it.
    static bool Open(Button* button, int list, TagList tags = {});
    static std::uint8_t WasPressed(Button* button);
    static void Close(Button* button);
    // Changing look alone leaves the screen as it was, so Cycle sets look and then calls this.
    static void Paint(Button* button);
    static void DrawFace(Button* button);

    std::uint8_t pressed = 0;
    std::uint8_t held = 0;
    std::uint8_t alignment = 3;
    std::uint8_t releaseAction = 0;
    std::uint8_t leftLook = 255;
    std::uint32_t symbol = 0;
    std::uint8_t symbolPlacement = 3;
};

} // namespace Tovra
