// The About window on the offscreen display: once per run, closed by
// Escape, with the line that CD/DVD writing is unavailable only on a
// machine without a CD/DVD drive.
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"

#include "interface/screens/ScreenMachineFixture.h"

#include <fstream>

namespace Tovra {
namespace {

namespace Usage = Testing::Usage;

class AboutWindow : public Testing::ScreenMachineFixture {
protected:
    // The pixels of the window's text colour on the row band where the
    // CD/DVD line is printed, counted while the window is open.
    static void countCdLine(int& pixels)
    {
        then([&pixels] {
            auto* window = static_cast<Window*>(uiState().activeWindow);
            ASSERT_NE(window, nullptr);
            const int top = window->y + window->clientY + 12 * builtinGlyphSet().height + 24;
            pixels = 0;
            for (int y = top; y < top + 2 * builtinGlyphSet().height; ++y)
                for (int x = window->x + window->clientX + 32; x < window->x + window->width - 10; ++x)
                    pixels += *screenPixel(x, y) == window->textColour ? 1 : 0;
        });
    }
};

TEST_F(AboutWindow, ShowsOnceWithTheCdLineAndEscapeClosesIt)
{
    int pixels = -1;
    countCdLine(pixels);
    press(Usage::kEscape);
    ui().WinAbout();
    EXPECT_TRUE(script().empty()) << "Escape closed it";
    EXPECT_GT(pixels, 100) << "the CD/DVD writing line";
    EXPECT_EQ(uiState().activeWindow, mainWindow());

    // The second call shows nothing: a step for an open window never runs.
    bool opened = false;
    then([&opened] { opened = true; });
    ui().WinAbout();
    EXPECT_FALSE(opened);
    script().clear();
}

class AboutWindowWithCdDrive : public AboutWindow {
protected:
    void prepareDisks() override
    {
        std::ofstream(folder_ / "disc.iso").put('\0');
        machineExtra_ = "cdrom 0 " + (folder_ / "disc.iso").string() + "\n";
    }
};

TEST_F(AboutWindowWithCdDrive, HasNoCdLine)
{
    int pixels = -1;
    countCdLine(pixels);
    press(Usage::kEscape);
    ui().WinAbout();
    EXPECT_EQ(pixels, 0);
}

} // namespace
} // namespace Tovra
