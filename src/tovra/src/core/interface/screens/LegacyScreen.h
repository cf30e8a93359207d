// The legacy screen: the root of the legacy objects, drawn into the
// toolkit's screen bitmap in the program's window, and the listener that
// takes the window's close request.
#pragma once

#include "Gui/Events/EventHandler.h"
#include "tovra/src/core/system/System.h"

namespace Tovra {

class Screen : public System, public Gui::EventListener {
public:
    Screen();
    ~Screen() override;
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    bool wantsEvent(std::uint32_t id) override;
    void onEvent(std::uint32_t id) override;

    // False when the toolkit screen cannot be made (no display).
    bool open(int width, int height, int colours, bool show);
    void teardown();
    void repaint();
    void clear(std::uint8_t colour);

private:
    bool opened_ = false;
    bool listening_ = false;
};

} // namespace Tovra
