// Opens the toolkit screen, shows a known picture, writes what the window
// should show as a PPM file, then prints the keys that arrive.
//   ScreenProbe <picture.ppm> <keys to wait for>
// Exit 0; 3 when there is no screen to open (it prints "no screen" and
// whether a display was opened).
#include "Core/Exception.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Components/Screen.h"
#include "Gui/Device/Win32GD.h"
#include "Gui/Events/EventHandler.h"
#include "Platform/Gdi.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace Tovra::Gui;

namespace {

void showWholeBitmap()
{
    Screen& screen = *Screen::instance();
    const Bitmap& b = *screen.bitmap();
    screen.device()->blit({0, 0}, b, Rect(0, 0, b.width(), b.height()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    try {
        if (!createScreen(1, standardColour(4), u"Tovra"))
            return 4;
    } catch (const Tovra::Core::GeneralException&) {
        std::printf("no screen\ndisplay opened: %s\n", Tovra::Platform::displayOpened() ? "yes" : "no");
        return 3;
    }
    Screen& screen = *Screen::instance();
    screen.device()->setVisible(true);
    Bitmap& b = *screen.bitmap();
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, std::uint32_t((x / 8 + (y / 6) * 7) & 0xFF));
    showWholeBitmap();

    std::ofstream out(argv[1], std::ios::binary);
    out << "P6\n" << b.width() << " " << b.height() << "\n255\n";
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const Colour c = Win32GD::dibColour(b.colourAt(x, y));
            const char rgb[3] = {char(c.red()), char(c.green()), char(c.blue())};
            out.write(rgb, 3);
        }
    out.close();
    std::printf("ready\n");
    std::fflush(stdout);

    const int wanted = std::atoi(argv[2]);
    int seen = 0;
    Desktop* desktop = Desktop::instance();
    for (int i = 0; i < 3000 && seen < wanted; ++i) {
        pollGraphicsDevice();
        // Among keys of one pump the newest comes out first: print them
        // in the order they arrived.
        std::vector<std::shared_ptr<KeyboardEvent>> batch;
        while (auto e = std::dynamic_pointer_cast<KeyboardEvent>(findEvent(desktop, EventId::kKey)))
            batch.push_back(e);
        for (auto it = batch.rbegin(); it != batch.rend(); ++it, ++seen)
            std::printf("key %d %d %d\n", (*it)->scanCode, (*it)->character, (*it)->modifiers);
        if (findEvent(desktop, EventId::kRedraw) || findEvent(desktop, EventId::kValidate)) {
            showWholeBitmap();
            removeEvents(desktop, EventId::kRedraw);
            removeEvents(desktop, EventId::kValidate);
        }
        std::fflush(stdout);
        ::usleep(10000);
    }
    closeScreen();
    return 0;
}
