// The legacy interface service: its screens, the progress screens and the
// file requester over them, and what the operations' set-ups and the clone
// engine ask of the interface.
#pragma once

#include "tovra/src/core/interface/FileRequester/ImageRequester.h"
#include "tovra/src/core/interface/ProgressScreens/ProgressScreens.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"

#include <cstdint>
#include <string>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra {

class ClonePoint;
class ProgressCallback;

// The legacy interface service, registered as "OldTovraUI"; the operations'
// set-ups ask through it while it lives.
class OldTovraUI : public LegacyInterface {
public:
    OldTovraUI();
    explicit OldTovraUI(Corvane::CorvaneMgr* manager);
    ~OldTovraUI() override;

    // The interface's own progress listener: it keeps the name of the file
    // being copied for the progress screen's current-file box.
    virtual ProgressCallback* getProgressListener();
    void notifyFileText(std::int64_t number, const char* text) override;
    void notifyFileMessage(std::int64_t number, std::uint32_t messageId) override;
    void paintPartitionDetails(ClonePoint* source, ClonePoint* destination) override;
    // "Current operation" and the text below the progress screen's boxes.
    void showCurrentOperation(const char* text);
    // Closes the progress bar and the file box and zeroes the record.
    virtual void resetProgressRecord();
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

    // The TovraCast session to join ("@MC" and the typed name) and how its
    // server is found; true when cancelled (nothing changed), false at once
    // with skip.
    bool WinGetMCastSession(std::string& sessionName, bool skip);
    // With menus: the operation the user chose (none, and stop set, when
    // the user quits). Without: the operation the switches give, set up.
    virtual ClonePoint* interactiveRun(bool showMenus, bool& stop);

    // What the operations' set-ups ask: the menus, pickers, file window and
    // sizing screen.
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

    bool getNextDumpFile(int mode, const char* title, SpanFileTarget& target) override;

private:
    ProgressScreens progressScreens_;
    ImageRequester images_;
};

// The interface registered as "OldTovraUI": null when absent, looked up
// again on the next call; kept for the rest of the process once found.
OldTovraUI* getOldTovraUI(Corvane::CorvaneMgr& manager);

} // namespace Tovra
