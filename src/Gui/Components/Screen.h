// The screen: the graphics device (the program's window), the screen
// bitmap everything is drawn into, the mouse and the desktop.
#pragma once

#include "Gui/Device/GraphicsDevice.h"

#include <memory>
#include <string>

namespace Tovra::Gui {

class Desktop;
class Mouse;

class Screen {
public:
    Screen(std::shared_ptr<GraphicsDevice> device, const Colour& colour, const std::u16string& title);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    static Screen* instance();

    // False with the old bitmap kept when the device refuses the mode.
    bool setMode(std::uint32_t mode);
    const std::shared_ptr<GraphicsDevice>& device() const { return device_; }
    const std::shared_ptr<Bitmap>& bitmap() const { return bitmap_; }
    const std::shared_ptr<Mouse>& mouse() const { return mouse_; }
    const std::shared_ptr<Desktop>& desktop() const { return desktop_; }

private:
    friend bool createScreenOn(std::shared_ptr<GraphicsDevice>, std::uint32_t, const Colour&, const std::u16string&);

    std::shared_ptr<GraphicsDevice> device_;
    std::shared_ptr<Bitmap> bitmap_;
    std::shared_ptr<Mouse> mouse_;
    std::shared_ptr<Desktop> desktop_;
};

// Makes the program-wide screen on the Win32 device in a mode (1 to 4).
// False, and no screen, when the device refuses the mode; throws when the
// window cannot be made (no display).
bool createScreen(std::uint32_t mode, const Colour& colour, const std::u16string& title);
// The same on a given device.
bool createScreenOn(std::shared_ptr<GraphicsDevice> device, std::uint32_t mode, const Colour& colour,
                    const std::u16string& title);
void closeScreen();

} // namespace Tovra::Gui
