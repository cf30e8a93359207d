// The windows of a peer link: the requester shown while it connects and
// the "Connected" window of a secondary serving its primary.
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/interface/screens/ScreenWindows.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Text.h"

#include <memory>

namespace Tovra {

namespace {

// gConnectShown is true from showConnectRequester to closeConnectRequester. gConnectCancelled
// outlives the requester, so the outcome can still be asked for after it has closed.
bool gConnectShown = false;
bool gConnectCancelled = false;
std::unique_ptr<MessageWin> gConnected;

LegacyInterface* interfaceService()
{
    return dynamic_cast<LegacyInterface*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("OldTovraUI"));
}

// Once this holds, interfaceService() is not null, which openConnectedWindow relies on when it
// asks for the main window.
bool canShow()
{
    return uiState().root != nullptr && interfaceService() != nullptr && !legacyRunFlags().batch;
}

} // namespace

bool showConnectRequester(bool secondary, const char* body)
{
    Core::TraceScope scope("showConnectRequester");
    // Cleared even if no requester can be shown, so a cancel from an earlier attempt is not taken
    // for this one.
    gConnectCancelled = false;
    if (!canShow())
        return false;
    const std::string title =
        getMessageText(secondary ? REQ_CONNECT_TXT_SLAVE_CONNECT : REQ_CONNECT_TXT_MASTER_CONNECT);
    // The secondary's prompt is a message with its marks; the primary's
    // address is drawn as typed.
    const std::string text = body != nullptr ? body : "";
    // REQ_NOWAIT returns while the requester stays up, so the connecting code can go on and poll
    // connectRequesterCancelled.
    Requester_Basic((secondary ? text : plainText(text)).c_str(), 0, 0, getMessageText(BUTTON_CANCEL).c_str(),
                    title.c_str(), {{REQ_NOWAIT, 1}, {REQ_ICON, 0}, {REQ_MOVABLE, 0}});
    gConnectShown = true;
    return true;
}

bool connectRequesterCancelled() noexcept
{
    // Cancel is the only button, so any answer at all means cancelled.
    return gConnectShown && requesterAnswer() != kNoRequesterAnswer;
}

void closeConnectRequester() noexcept
{
    if (!gConnectShown)
        return;
    // The answer is read before the window closes and kept for connectWasCancelled. A call with no
    // requester up leaves the earlier outcome alone.
    gConnectCancelled = requesterAnswer() != kNoRequesterAnswer;
    gConnectShown = false;
    CloseMessageWindow();
}

bool connectWasCancelled() noexcept
{
    return gConnectCancelled;
}

void openConnectedWindow(const char* description)
{
    Core::TraceScope scope("openConnectedWindow");
    // An open window is kept with its first description; a new one appears only after
    // closeConnectedWindow.
    if (gConnected != nullptr || !canShow())
        return;
    Window* owner = interfaceService()->mainWindow();
    gConnected = std::make_unique<MessageWin>();
    Window::Open(gConnected.get(), 0,
                 {{CTL_WIDTH, 400},
                  {CTL_HEIGHT, 100},
                  {CTL_X, 120},
                  {CTL_Y, 85},
                  {CTL_TITLEMSG, DLG_SLAVE_TITLE},
                  {CTL_OWNER, static_cast<System*>(owner)},
                  {WIN_NOBACKMAP, 1}});
    HideMouse(gConnected.get());
    PrintAt(gConnected.get(), 10, 10, description != nullptr ? description : "", {{1, gConnected->textColour}});
    ShowMouse();
    UpdateScreen();
}

void closeConnectedWindow() noexcept
{
    if (gConnected == nullptr)
        return;
    // Closed first and freed second, as Close works on the living object. Resetting the pointer
    // lets the window be opened again.
    Window::Close(gConnected.get());
    gConnected.reset();
    UpdateScreen();
}

} // namespace Tovra
