/*
 * Opens, repaints and closes the legacy screen with its status bar, main window and status line,
 * and sends status texts to whichever output exists. openScreens() makes the Screen first and then
 * the windows on it; closeScreens() closes the menus and windows before the screen. screen_ is the
 * switch for the other methods: when it is null, they do nothing or fall back on the progress
 * record. The constructors attach the object to the engine, and the destructor detaches it.
 */
#include "tovra/src/core/interface/screens/LegacyInterface.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/controls/TextBox.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/interface/screens/LegacyScreen.h"
#include "tovra/src/core/interface/screens/MainWindow.h"
#include "tovra/src/core/interface/screens/ProgressState.h"
#include "tovra/src/core/interface/screens/ScreenQuestions.h"
#include "tovra/src/core/interface/screens/ScreenWindows.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cstdio>
#include <string>

namespace Tovra {

namespace {

// Registered with the keep-alive manager by address when the screen opens and deregistered by the
// same address when it closes, so it has to stay one plain function.
void pumpOneMessage()
{
    ProcessNextMessage();
}

// The default constructor leaves manager_ null, which selects the static manager here.
Corvane::CorvaneMgr& services(Corvane::CorvaneMgr* manager)
{
    return manager != nullptr ? *manager : Corvane::CorvaneMgr::getStaticHandle();
}

} // namespace

// Defined here so that the header needs no control headers. The message box is a child of the
// status bar and is closed before it.
struct LegacyInterface::Windows {
    StatusBar statusBar;
    MainWin mainWindow;
    TextBox messageBox;
};

LegacyInterface::LegacyInterface() : progress_(std::make_unique<ProgressState>())
{
    attachInterfaceToEngine();
}

LegacyInterface::LegacyInterface(Corvane::CorvaneMgr* manager)
    : manager_(manager), progress_(std::make_unique<ProgressState>())
{
    attachInterfaceToEngine();
}

LegacyInterface::~LegacyInterface()
{
    // No exception may leave a destructor. Because the catch ends here, detaching from the engine
    // also happens when closing the screens fails.
    try {
        CloseMenus();
        closeScreens();
    } catch (...) {
    }
    detachInterfaceFromEngine();
}

Window* LegacyInterface::mainWindow() const
{
    return windows_ != nullptr ? &windows_->mainWindow : nullptr;
}

bool LegacyInterface::openScreens()
{
    Core::TraceScope scope("OldTovraUI::openScreens");
    // An open screen gives true without further work; a console-only run gives false and never
    // creates one.
    if (screen_ != nullptr || legacyRunFlags().consoleOnly)
        return screen_ != nullptr;
    Utilities::ConfigurationRef settings;
    services(manager_).getConfiguration(settings);
    // Without a configuration the window is shown.
    const bool show = settings ? bool(settings.get(Utilities::Keys::kShow)) : true;
    // Kept in a local until open() succeeds, so a failure leaves screen_ null and a later call can
    // try again. Destroying the local brings the console back.
    auto screen = std::make_unique<Screen>();
    if (!screen->open(640, 480, 16, show)) {
        // No display: the run goes on on the console.
        screen->teardown();
        return false;
    }
    screen_ = std::move(screen);
    if (auto* keepAlive = services(manager_).cachedKeepAliveManager())
        keepAlive->registerFunction(&pumpOneMessage);
    // The status bar is opened before the message box because it is that box's parent.
    windows_ = std::make_unique<Windows>();
    Window::Open(&windows_->statusBar, 0, {{CTL_WIDTH, 640}, {CTL_HEIGHT, 30}, {WIN_PLACEMENT, 3}, {WIN_NOBACKMAP, 1}});
    TextBox::Open(&windows_->messageBox, 0,
                  {{CTL_WIDTH, 598},
                   {CTL_HEIGHT, 20},
                   {CTL_X, 20},
                   {CTL_Y, 3},
                   {CTL_PARENT, static_cast<System*>(&windows_->statusBar)}});
    Window::Open(&windows_->mainWindow, 0,
                 {{CTL_WIDTH, 600},
                  {CTL_HEIGHT, 390},
                  {CTL_X, 20},
                  {CTL_Y, 30},
                  {CTL_TITLEMSG, unsigned(MSG_DISPLAY_SPACE_CHAR)},
                  {WIN_NOBACKMAP, 1}});
    FlushMessages(nullptr, 0);
    Window& main = windows_->mainWindow;
    setMainTitle();
    logoX_ = std::int16_t((main.clientWidth - logoPicture()->width) / 2);
    drawLogo();
    FlushMessages(nullptr, 0);
    drawState().drawNesting = 0;
    // Published last, when the window is complete and its logo is drawn.
    legacyScreenState().screenWindow = &main;
    legacyScreenState().screensOpen = true;
    UpdateScreen();
    return true;
}

// Draws the logo at 277, 328 and fills the strip from its right edge to the window's edge: a
// picture 100 wide would leave the strip starting at 377. The pointer is hidden meanwhile so that
// the drawing does not run over it.
void LegacyInterface::drawLogo()
{
    Window& main = windows_->mainWindow;
    HideMouse(&main);
    TvMap* logo = logoPicture();
    DrawTvMap(&main, 277, 328, logo, nullptr);
    FillArea(&main, 277 + logo->width, 328, main.clientWidth - (277 + logo->width), logo->height, main.fillColour);
    ShowMouse();
}

void LegacyInterface::redrawMainWindow()
{
    if (windows_ == nullptr)
        return;
    Window& main = windows_->mainWindow;
    // Drawn as it opened: its title bar in the active colour.
    uiState().activeWindow = &main;
    // Its shadow is on the screen already: shading it again would darken it.
    const std::uint8_t shadow = main.shadowOn;
    main.shadowOn = 0;
    Window::Paint(&main);
    main.shadowOn = shadow;
    drawLogo();
    UpdateScreen();
}

void LegacyInterface::closeScreens()
{
    // Reset before anything closes, so that the shared state does not point at a window being
    // destroyed. It is also reset when no screen is open.
    legacyScreenState() = LegacyScreenState{};
    if (screen_ == nullptr)
        return;
    // The menus have the main window as their parent and must go first.
    CloseMenus();
    TextBox::Close(&windows_->messageBox);
    Window::Close(&windows_->statusBar);
    Window::Close(&windows_->mainWindow);
    windows_.reset();
    if (auto* keepAlive = services(manager_).cachedKeepAliveManager())
        keepAlive->deregisterFunction(&pumpOneMessage);
    // The screen is the root of the windows' drawing, so it is torn down after them.
    screen_->teardown();
    screen_.reset();
}

// Null counts as an empty text. With a screen, the text is escaped and drawn as markup; without
// one, it goes to the progress record.
void LegacyInterface::showStatusMessage(const char* text)
{
    const char* shown = text != nullptr ? text : "";
    if (screen_ != nullptr) {
        // Names and descriptions in the text draw as written.
        showStatusMarkup(plainText(shown).c_str());
        return;
    }
    progress_->showStatus(shown);
    UpdateScreen();
}

// This and showStatusMessage() call each other, but only in opposite cases: without a screen this
// one strips the codes and passes the text on, and that one then writes to the progress record, so
// the calls end there.
void LegacyInterface::showStatusMarkup(const char* text)
{
    const char* shown = text != nullptr ? text : "";
    if (screen_ == nullptr) {
        std::string plain;
        StripFormatCodes(shown, plain);
        showStatusMessage(plain.c_str());
        return;
    }
    // The text travels as a pointer in the message's integer parameter. When showStatusMessage()
    // is the caller, the string behind it lives only until this method returns.
    SendMsg(nullptr, &windows_->messageBox, Msg::kSetString, reinterpret_cast<std::uintptr_t>(shown), true);
    UpdateScreen();
}

void LegacyInterface::clearStatusMessage()
{
    // The record is cleared with or without a screen, so no old status stays behind in it.
    progress_->clearStatus();
    if (screen_ != nullptr) {
        SendMsg(nullptr, &windows_->messageBox, Msg::kSetString, reinterpret_cast<std::uintptr_t>(""), true);
        UpdateScreen();
    }
    UpdateScreen();
}

const std::string& LegacyInterface::blindStatusText() const
{
    return progress_->blindStatusText;
}

void LegacyInterface::hideMouse()
{
    if (screen_ != nullptr)
        HideMouse(screen_.get());
}

void LegacyInterface::showMouse()
{
    if (screen_ != nullptr)
        ShowMouse();
}

void LegacyInterface::resetProgressLine()
{
    progress_->restartLine();
}

void LegacyInterface::addWaitTime(std::uint32_t milliseconds)
{
    progress_->addWaitTime(milliseconds);
}

void LegacyInterface::resetScreen()
{
    if (screen_ == nullptr)
        return;
    // The cleared area is 328 high and the logo starts at row 328, so the logo stays.
    FillArea(&windows_->mainWindow, 0, 0, 600, 328, windows_->mainWindow.fillColour);
    CloseMenus();
}

} // namespace Tovra
