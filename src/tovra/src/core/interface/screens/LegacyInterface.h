// The legacy interface as its screens see it: the screen with its main
// window, status bar and status line, the menus, the progress record and
// the questions asked over them. The interface object (OldTovraUI, with
// the operations' set-ups) builds on it and gives what the screens ask of
// the progress screens and the file requester.
#pragma once

#include "Core/CorvaneObject.h"
#include "tovra/src/core/base/LegacyScreenState.h"
#include "tovra/src/core/base/SpanFileTarget.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/operations/OperationSetup/OperationChooser.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra {

class ClonePoint;
class Screen;
class Window;
class TextBox;
class Menu;
struct ProgressState;

// The legacy interface service registered as "OldTovraUI" (the object made
// is an OldTovraUI); the operations' set-ups ask through it while it lives.
class LegacyInterface : public Corvane::CorvaneObject, public OperationChooser {
public:
    ~LegacyInterface() override;
    LegacyInterface(const LegacyInterface&) = delete;
    LegacyInterface& operator=(const LegacyInterface&) = delete;

    const char* getName() const override { return "OldTovraUI"; }
    // A plain text (names in it as given) on the status line with the
    // screen open; padded for the blind progress line in blind runs; else
    // on the console.
    void showStatusMessage(const char* text) override;
    // A marked-up text (format codes drawn; names in it escaped, plainText)
    // on the status line; without the screen its codes are left out.
    void showStatusMarkup(const char* text);

    // Opens the screen with the main window and the status bar; nothing
    // when it is open or the run has no screen. False when no display can
    // be had (the run stays on the console).
    bool openScreens();
    void closeScreens();
    bool screensOpen() const { return screen_ != nullptr; }
    void hideMouse();
    void showMouse();
    // Before a copy: the next percentage is shown whatever it is.
    void resetProgressLine();
    // After an operation: the main window's area cleared, the menus closed.
    virtual void resetScreen();
    const std::string& blindStatusText() const;

    // The menu tree of the run mode, its greying, and the wait for a choice.
    void CreateMenus();
    // The check that the network can be used (peer and multicast menus);
    // without one those menus are greyed.
    void setNetworkCheck(bool (*check)()) { networkCheck_ = check; }
    // The check that the run's source is already on a peer or another link:
    // then the Action menu is the root and there is no main menu.
    void setSourceOnLinkCheck(bool (*check)()) { sourceOnLinkCheck_ = check; }
    void CloseMenus();
    std::uint16_t PaintSelectMode();
    Menu* mainMenu() const { return mainMenu_; }
    // The main menu is shown and the run waits for its choice (a set-up
    // screen opened over it leaves it shown, not open).
    bool mainMenuOpen() const;
    // The main window as it opened (frame, title bar, background and logo),
    // under whatever screens left on it.
    void redrawMainWindow();
    Window* mainWindow() const;

    virtual void loadTexts() {}
    // Given by the interface object above, which holds the progress
    // screens and the file requester.
    // "<number> <text>" as the current file of the progress screen; the
    // message's text for notifyFileMessage.
    virtual void notifyFileText(std::int64_t number, const char* text) = 0;
    virtual void notifyFileMessage(std::int64_t number, std::uint32_t messageId) = 0;
    // The progress screen's current-partition row for the source's current
    // partition (nothing under quiet, without the screen or where the
    // screen's layout has no such row).
    virtual void paintPartitionDetails(ClonePoint* source, ClonePoint* destination) = 0;
    // Time spent waiting for media or peers: its whole seconds are left out
    // of the speed.
    void addWaitTime(std::uint32_t milliseconds);
    // Seconds as "m:ss" and three blanks, or "h:mm:ss".
    static std::string formatTime(std::int32_t seconds);
    // The main window's title, or the status line without the window.
    void setMainTitle();
    // The progress record and the progress screen's state.
    ProgressState& progressState() const { return *progress_; }
    // The About window, once per run and only with a screen; OK or Escape
    // closes it.
    virtual void WinAbout();
    // The help screen: the switches listed until OK or Escape; false when
    // no screen can be had.
    virtual bool showHelp();
    // The Action menu with Back (or Quit, when the run came from the command
    // line, a script or the secondary's switch) at its end: the command picked.
    std::uint16_t SelectTransferOption();

    bool canChoose() const override { return screensOpen(); }
    // The end-of-operation notice and its reboot choice (which sets
    // "Tovra::flagReboot"); true when the user chose to return to Windows.
    virtual bool askCompletionAction(bool imageCreated, bool commandGiven, bool diskWritten);
    virtual void clearStatusMessage();
    // A notice with its title and a Continue button, waited on; nothing in
    // batch runs or without a screen.
    virtual void showMessageDialog(const char* title, const char* text);
    void setSelectedOperationMode(unsigned short mode) override { selectedOperation_ = mode; }
    unsigned short selectedOperationMode() const { return selectedOperation_; }

    // The next span file of the image, chosen with the file requester (or
    // typed under NOFILE); mode 1 reads, 3 writes. True when the target
    // took it; false when the requester was cancelled or an empty name was
    // typed (the target keeps its name).
    virtual bool getNextDumpFile(int mode, const char* title, SpanFileTarget& target) = 0;
    // The next span file: found by its own name or on the drives of
    // "Tovra::DriveList", or asked for (insert the medium, or browse) while
    // the screen is open. True when the target has it; false when nobody
    // can be asked (the target has its first name again). Raises the
    // span-not-located error when the user gives up.
    bool winSpanning(SpanFileTarget& target, bool firstAgain, bool reading);

protected:
    LegacyInterface();
    explicit LegacyInterface(Corvane::CorvaneMgr* manager);

private:
    struct Windows;
    void drawLogo();

    Corvane::CorvaneMgr* manager_ = nullptr;
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<Windows> windows_;
    std::unique_ptr<ProgressState> progress_;
    std::int16_t logoX_ = 0;
    Menu* mainMenu_ = nullptr;
    bool choosing_ = false;
    Menu* actionMenu_ = nullptr;
    Menu* diskMenu_ = nullptr;
    Menu* partitionMenu_ = nullptr;
    Menu* checkMenu_ = nullptr;
    Menu* peerMenu_ = nullptr;
    Menu* tcpipMenu_ = nullptr;
    Menu* castMenu_ = nullptr;
    bool (*networkCheck_)() = nullptr;
    bool (*sourceOnLinkCheck_)() = nullptr;
    unsigned short selectedOperation_ = 0;
    bool aboutShown_ = false;
};

// "Error" with one OK button; waits for the answer.
void showErrorRequester(const char* text);

} // namespace Tovra
