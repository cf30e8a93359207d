#include "Gui/Components/Screen.h"

#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Components/Mouse.h"
#include "Gui/Device/Win32GD.h"

namespace Tovra::Gui {

namespace {

Screen*& theScreen()
{
    static Screen* screen = nullptr;
    return screen;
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
    delete screen;
}

Bitmap Bitmap::createForScreen(Size size)
{
    return createForGD(*Screen::instance()->device(), size);
}

Bitmap Bitmap::createForGD(GraphicsDevice& device, Size size)
{
    Core::TraceScope scope("Gui::Bitmap", "createForGD");
    return Bitmap(size, device.getModeInfo().depth, device.getPalette());
}

void pollGraphicsDevice()
{
    Screen* screen = Screen::instance();
    if (!screen)
        return;
    screen->device()->pumpMessages();
    if (Mouse* mouse = Mouse::instance())
        mouse->postEvents();
}

} // namespace Tovra::Gui
