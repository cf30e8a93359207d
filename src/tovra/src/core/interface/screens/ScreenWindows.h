// The windows of the screens that own their controls: the status line's
// bar, the message window, the drive picker and the plain partition picker.
#pragma once

#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/controls/Window.h"

#include <cstdint>

namespace Tovra {

class StatusBar : public Window {
public:
    // A button released inside the bar does nothing.
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
};

class MessageWin : public Window {
public:
    Button first;
    Button second;
};

// An entered row acts as OK; Escape from the list is kept for the picker's
// loop.
class DriveWindow : public Window {
public:
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;

    std::int32_t selection = 0;
    std::int32_t flag = 1;
    Button cancel;
    Button ok;
    ListView list;
    bool escaped = false;
};

class Part3Window : public Window {
public:
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;

    Button ok;
    Button cancel;
    ListView list;
    bool escaped = false;
};

} // namespace Tovra
