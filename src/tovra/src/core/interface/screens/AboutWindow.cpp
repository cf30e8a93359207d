// The About window: the product and its maker, once per run.
#include "Core/Trace.h"
#include "OpticalMedia/CdrLib.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/Text.h"

#include <string>

namespace Tovra {

// Shows a modal window and returns only when it is dismissed. Batch runs and runs without screens
// skip it without using up the one showing.
void LegacyInterface::WinAbout()
{
    Core::TraceScope scope("WinAbout");
    // The run's one interface service shows it once.
    if (aboutShown_ || !screensOpen() || legacyRunFlags().batch)
        return;
    // Set before the window opens, so a call made while it is still up returns at once.
    aboutShown_ = true;
    Window window;
    Button ok;
    Window::Open(&window, 0,
                 {{CTL_WIDTH, 550},
                  {CTL_HEIGHT, 300},
                  {CTL_X, 45},
                  {CTL_Y, 75},
                  {CTL_TITLEMSG, DLG_ABOUT_TITLE},
                  {WIN_MODAL, 1}});
    Button::Open(&ok, 0,
                 {{CTL_WIDTH, 140},
                  {CTL_HEIGHT, 22},
                  {CTL_X, 205},
                  {CTL_Y, 245},
                  {CTL_TITLEMSG, BUTTON_OK},
                  {CTL_HOTKEYMSG, BUTTON_OK_HKEY},
                  {CTL_PARENT, static_cast<System*>(&window)}});
    const int h = builtinGlyphSet().height;
    HideMouse(&window);
    int line = 1;
    for (std::uint32_t id : {DLG_ABOUT_TXT_PRODUCT, DLG_ABOUT_TXT_MANUFACTURER}) {
        const std::string text = getMessageText(id);
        if (!text.empty())
            PrintAt(&window, 32, line * (h + 2), text.c_str() + 1, {{1, window.textColour}});
        line += text.rfind('+', 0) == 0 ? 3 : 1;
    }
    PrintAt(&window, 135, 2 * (h + 2), plainMessage("|Ve").c_str(), {{1, window.textColour}});
    PrintAt(&window, 135, 3 * (h + 2), plainMessage("|Cx").c_str(), {{1, window.textColour}});
    if (CDRLIB_GetDriveCount() == 0)
        PrintAt(&window, 32, 12 * h + 24, getMessageText(DLG_NOCDRAVAILABLE_TXT).c_str(), {{1, window.textColour}});
    ShowMouse();
    UpdateScreen();
    while (Button::WasPressed(&ok) == 0 && PollKey() != 158)
        IdleTick();
    // Keys typed while the window was up must not reach the screen behind it.
    FlushKeyboard();
    // The button goes before the window that is its parent.
    Button::Close(&ok);
    Window::Close(&window);
}

} // namespace Tovra
