// The interface's main window, which parks the menu command chosen.
#pragma once

#include "tovra/src/core/controls/Window.h"

namespace Tovra {

class MainWin : public Window {
public:
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
};

// The chosen menu command; 0 while nothing is chosen.
std::uint16_t& pendingMenuCommand();

} // namespace Tovra
