// The help screen: the switches listed in a scroll-only list on the main
// window until OK, Return or Escape.
#include "tovra/src/core/interface/screens/HelpScreen.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/base/MessageIds/HelpMessageIds.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/System.h"

namespace Tovra {

// Runs its own wait loop and returns only once the user has left the screen. The list and the
// button are locals with the main window as parent, so both have to be closed before this returns.
// False comes back before any control is opened.
bool LegacyInterface::showHelp()
{
    Core::TraceScope scope("showHelp");
    if (!openScreens() || !screensOpen())
        return false;
    drawState().drawNesting = 0;
    Window* main = mainWindow();
    ListView list;
    Button ok;
    static const std::int32_t kTitles[] = {std::int32_t(HELP_TITLE), 0};
    static const std::int32_t kWidths[] = {562, 0};
    ListView::Open(&list, 0,
                   {{CTL_WIDTH, 580},
                    {CTL_HEIGHT, 305},
                    {CTL_X, 8},
                    {CTL_Y, 15},
                    {CTL_PARENT, static_cast<System*>(main)},
                    {LVT_RESERVED134, 1},
                    {LVT_COLTITLES, kTitles},
                    {LVT_COLWIDTHS, kWidths},
                    {LVT_SCROLLONLY, 1},
                    {LVT_READONLY, 1}});
    // The list ends at 15 + 305 = 320, so the button at 330 clears it by 10. Its right edge, 520 +
    // 60 = 580, stays inside the list's edge at 588.
    Button::Open(&ok, 0,
                 {{CTL_WIDTH, 60},
                  {CTL_HEIGHT, 28},
                  {CTL_X, 520},
                  {CTL_Y, 330},
                  {CTL_TITLEMSG, BUTTON_OK},
                  {CTL_HOTKEYMSG, BUTTON_OK_HKEY},
                  {CTL_PARENT, static_cast<System*>(main)}});
    // A spacer row carries an id like the others; only the LVI_SEPARATOR attribute sets it apart.
    for (const HelpLine& line : helpScreenLines()) {
        if (line.spacer)
            ListView::AddItemMsg(&list, line.id, 0, {{LVI_SEPARATOR, 1}});
        else
            ListView::AddItemMsg(&list, line.id, 0);
    }
    ListView::SortItems(&list, 0);
    ListView::Redraw(&list);
    // The paging keys scroll the list at once; the menu under the screen
    // takes no keys meanwhile.
    UiState& ui = uiState();
    System* const savedActive = ui.activeWindow;
    ui.activeWindow = main;
    focusControl(list);
    ShowMouse();
    UpdateScreen();
    // Drops keys typed earlier, so that a waiting Return does not close the screen as soon as it
    // appears.
    FlushKeyboard();
    // Return takes the OK button, the window's only one; Escape leaves too.
    for (std::uint16_t key = 0; Button::WasPressed(&ok) == 0 && key != Key::kEscape && key != Key::kEnter;) {
        // The button is tested again after each tick, so a click handled during IdleTick() ends
        // the loop on the next test.
        IdleTick();
        key = PollKey();
    }
    // Keys left over from closing the screen must not reach the menu underneath.
    FlushKeyboard();
    Button::Close(&ok);
    // The rows are freed while the list is still open.
    ListView::FreeItems(&list);
    ListView::Close(&list);
    // Gives the keys back to whatever was active before, usually the menu.
    ui.activeWindow = savedActive;
    UpdateScreen();
    return true;
}

} // namespace Tovra
