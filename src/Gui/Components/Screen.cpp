#include "Gui/Components/Screen.h"

#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Components/Mouse.h"
#include "Gui/Device/Win32GD.h"
#include "Gui/Drawing/DeviceFormat.h"
#include "Gui/Events/EventHandler.h"

namespace Tovra::Gui {

namespace {

Screen*& theScreen()
{
    static Screen* screen = nullptr;
    return screen;
}

// The toolkit's poll while there is a screen (pollGraphicsDevice).
void pollScreen()
{
    Screen* screen = theScreen();
    if (!screen)
        return;
    screen->device()->pumpMessages();
    if (Mouse* mouse = Mouse::instance())
        mouse->postEvents();
}

// Also run in the emergency clean-up of an aborting run.
void shutDownDevice()
{
    if (Screen* screen = theScreen())
        screen->device()->close();
}

} // namespace

Screen::Screen(std::shared_ptr<GraphicsDevice> device, const Colour& colour, const std::u16string& title)
    : device_(std::move(device))
{
    Core::TraceScope scope("Gui::Screen", "constructor");
    device_->setTitle(title);
    if (Core::AtExitManager* exits = Core::getAtExitManager())
        exits->registerCriticalFunction(&shutDownDevice);
    (void)colour;
}

Screen::~Screen()
{
    desktop_.reset();
    mouse_.reset();
    bitmap_.reset();
    device_.reset();
}

Screen* Screen::instance()
{
    return theScreen();
}

bool Screen::setMode(std::uint32_t mode)
{
    Core::TraceScope scope("Gui::Screen", "setMode");
    if (!device_->create(mode))
        return false;
    const ModeInfo info = device_->getModeInfo();
    bitmap_ = std::make_shared<Bitmap>(Size{info.width, info.height}, info.depth, device_->getPalette());
    return true;
}

bool createScreenOn(std::shared_ptr<GraphicsDevice> device, std::uint32_t mode, const Colour& colour,
                    const std::u16string& title)
{
    closeScreen();
    auto screen = std::make_unique<Screen>(std::move(device), colour, title);
    // A screen without its bitmap is not kept.
    if (!screen->setMode(mode)) {
        screen->device_->close();
        return false;
    }
    theScreen() = screen.get();
    setScreenDeviceFormat(screen->device_.get());
    setGraphicsDevicePoll(&pollScreen);
    const ModeInfo info = screen->device_->getModeInfo();
    screen->desktop_ = std::make_shared<Desktop>(colour);
    screen->desktop_->setBounds(Rect(0, 0, info.width, info.height));
    screen->desktop_->setVisible(true);
    screen->mouse_ = std::make_shared<Mouse>(*screen->device_);
    screen.release();
    if (Core::AtExitManager* exits = Core::getAtExitManager())
        exits->registerFunction(&closeScreen);
    return true;
}

bool createScreen(std::uint32_t mode, const Colour& colour, const std::u16string& title)
{
    return createScreenOn(createWin32GD(), mode, colour, title);
}

void closeScreen()
{
    Screen* screen = theScreen();
    theScreen() = nullptr;
    setGraphicsDevicePoll(nullptr);
    setScreenDeviceFormat(nullptr);
    delete screen;
}

} // namespace Tovra::Gui
