// A key combination and the command it raises, as an accelerator element's
// "key" (for example "ctrl-shift-f5") and "action" give them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Xml {
class Node;
}

namespace Tovra::Gui {

struct KeyboardAccelerator {
    KeyboardAccelerator();
    KeyboardAccelerator(std::uint16_t keyCharacter, std::uint8_t keyScanCode, std::uint8_t keyModifiers,
                        const std::u16string& keyCommand)
        : character(keyCharacter), scanCode(keyScanCode), modifiers(keyModifiers), command(keyCommand)
    {
    }
    KeyboardAccelerator(const KeyboardAccelerator& other);
    KeyboardAccelerator& operator=(const KeyboardAccelerator& other);
    // A missing "key" or "action" leaves its fields empty.
    explicit KeyboardAccelerator(const std::shared_ptr<Xml::Node>& element);

    // Upper case; 0 when the key is given by scan code.
    std::uint16_t character = 0;
    std::uint8_t scanCode = 0;
    // 0x01 Alt, 0x02 Ctrl, 0x04 Shift.
    std::uint8_t modifiers = 0;
    std::u16string command;
};

} // namespace Tovra::Gui
