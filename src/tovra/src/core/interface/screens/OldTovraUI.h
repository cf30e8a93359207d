// The legacy interface service: the screen with its main window, status
// bar and status line, the menus, and what the clone engine asks of the
// interface.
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
class deviceCommand;
class ProgressCallback;
class Screen;
class Window;
class TextBox;
class Menu;
struct ProgressState;

// The legacy interface service, registered as "OldTovraUI"; the operations'
// set-ups ask through it while it lives.
class OldTovraUI : public Corvane::CorvaneObject, public OperationChooser {
public:
    OldTovraUI();
    explicit OldTovraUI(Corvane::CorvaneMgr* manager);
    ~OldTovraUI() override;
    OldTovraUI(const OldTovraUI&) = delete;
    OldTovraUI& operator=(const OldTovraUI&) = delete;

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
    // The interface's own progress listener: it keeps the name of the file
    // being copied for the progress screen's current-file box.
    virtual ProgressCallback* getProgressListener();
    // "<number> <text>" as the current file, through the listener; the
    // message's text for notifyFileMessage.
    void notifyFileText(std::int64_t number, const char* text);
    void notifyFileMessage(std::int64_t number, std::uint32_t messageId);
    // The progress screen's current-partition row for the source's current
    // partition (nothing under quiet, without the screen or where the
    // screen's layout has no such row).
    virtual void paintPartitionDetails(ClonePoint* source, ClonePoint* destination);
    // "Current operation" and the text below the progress screen's boxes.
    void showCurrentOperation(const char* text);
    // Time spent waiting for media or peers: its whole seconds are left out
    // of the speed.
    void addWaitTime(std::uint32_t milliseconds);
    // Closes the progress bar and the file box and zeroes the record.
    virtual void resetProgressRecord();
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
    // The TovraCast session to join ("@MC" and the typed name) and how its
    // server is found; true when cancelled (nothing changed), false at once
    // with skip.
    bool WinGetMCastSession(std::string& sessionName, bool skip);
    // With menus: the operation the user chose (none, and stop set, when
    // the user quits). Without: the operation the switches give, set up.
    virtual ClonePoint* interactiveRun(bool showMenus, bool& stop);

    // What the operations' set-ups ask: the menus, pickers, file window and
    // sizing screen.
    bool canChoose() const override { return screensOpen(); }
    std::uint16_t pickOperation() override;
    bool pickDisk(ClonePoint& source, ClonePoint& destination, bool chooseDestination) override;
    int pickPartition(ClonePoint& source, ClonePoint* destination, bool forDestination) override;
    bool pickPartitions(ClonePoint& source, ImageDriveRecord& record) override;
    int askImageDisposition(std::uint32_t bodyId) override;
    ClonePoint* pickImage(int mode, const char* title, const std::string& name, ClonePoint* other,
                          ClonePoint* secondOther, TransferOption option) override;
    bool pickSizes(ClonePoint& source, ClonePoint& destination, bool named) override;
    bool keepSpanningVolumes() override;
    void showMessageOk(std::uint32_t titleId, std::uint32_t textId) override;
    void openConnectedWindow(const char* description) override;
    void closeConnectedWindow() noexcept override;
    // The end-of-operation notice and its reboot choice (which sets
    // "Tovra::flagReboot"); true when the user chose to return to Windows.
    virtual bool askCompletionAction(bool imageCreated, bool commandGiven, bool diskWritten);
    virtual void clearStatusMessage();
    // The progress screen goes: its bar and file box closed, its area cleared.
    virtual void closeProgressWindow();
    // The numbers, the bar, the blind line and the window title.
    virtual void paintPercentCopied();
    // The progress screen of a disk-level or partition-level operation.
    virtual void paintProgressScreen(ClonePoint* source, ClonePoint* destination);
    virtual void paintProgressScreen2(ClonePoint* source, ClonePoint* destination, ClonePoint* partition);
    // Moves the bar when the percentage changed.
    void setProgressValue(int percent);
    // The logo blinks now and then while the numbers are repainted.
    void animateLogo();
    // A notice with its title and a Continue button, waited on; nothing in
    // batch runs or without a screen.
    virtual void showMessageDialog(const char* title, const char* text);
    void setSelectedOperationMode(unsigned short mode) override { selectedOperation_ = mode; }
    unsigned short selectedOperationMode() const { return selectedOperation_; }
    // A name typed at a prompt completed with the image device's current
    // directory; a name with characters no file name has is emptied.
    static void addCWD(std::string& name);

    // The next span file of the image, chosen with the file requester (or
    // typed under NOFILE); mode 1 reads, 3 writes. True when the target
    // took it; false when the requester was cancelled or an empty name was
    // typed (the target keeps its name).
    bool getNextDumpFile(int mode, const char* title, SpanFileTarget& target);
    // The next span file: found by its own name or on the drives of
    // "Tovra::DriveList", or asked for (insert the medium, or browse) while
    // the screen is open. True when the target has it; false when nobody
    // can be asked (the target has its first name again). Raises the
    // span-not-located error when the user gives up.
    bool winSpanning(SpanFileTarget& target, bool firstAgain, bool reading);

private:
    struct Windows;
    void drawLogo();

    Corvane::CorvaneMgr* manager_ = nullptr;
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<Windows> windows_;
    std::unique_ptr<ProgressState> progress_;
    std::unique_ptr<ProgressCallback> listener_;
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

// The number and the name (or the message's text) as the current file of
// the progress screen; nothing without the interface.
void NotifyFileClone(OldTovraUI* ui, std::int64_t number, const char* text);
void NotifyFileCloneMsg(OldTovraUI* ui, std::int64_t number, std::uint32_t messageId);

// The interface registered as "OldTovraUI": null when absent, looked up
// again on the next call; kept for the rest of the process once found.
OldTovraUI* getOldTovraUI(Corvane::CorvaneMgr& manager);

} // namespace Tovra
