// What error output and the clone engine need of the legacy interface. The
// interface itself is not built yet: no screen window exists, no menu or
// requester is shown.
#pragma once

#include "Core/CorvaneObject.h"

#include <string>

namespace Tovra {

class ClonePoint;
class ProgressCallback;

// The legacy interface service, registered as "OldTovraUI". The defaults
// answer as an interface without screens.
class OldTovraUI : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "OldTovraUI"; }
    virtual void showStatusMessage(const char* text) = 0;

    virtual void loadTexts() {}
    // The interface's own progress listener; none without screens.
    virtual ProgressCallback* getProgressListener() { return nullptr; }
    virtual void resetProgressRecord() {}
    virtual void WinAbout() {}
    // With menus: the operation the user chose (none, and stop set, when
    // the user quits). Without: the pair of points for "Tovra::TransferOption".
    virtual ClonePoint* interactiveRun(bool showMenus, bool& stop);
    // Connects the peer link; the slave serves its master until the link
    // ends (no point), the master gets the points of its operation.
    ClonePoint* attemptRemoteOperation(int connectionType, const std::string& sessionName);
    // True when the run must end, with the code to end it with.
    virtual bool decideEndOfOperation(int& exitCode, bool& rebootRequested, bool imageCreated, bool commandGiven)
    {
        return false;
    }
    virtual void repaintMainWindow() {}
    virtual void clearStatusMessage() {}
    virtual void closeProgressWindow() {}
    virtual void paintPercentCopied() {}
    virtual void paintProgressScreen(ClonePoint* source, ClonePoint* destination) {}
    virtual void paintProgressScreen2(ClonePoint* source, ClonePoint* destination, ClonePoint* partition) {}
    virtual void showMessageDialog(const char* title, const char* text) {}
    virtual void setSelectedOperationMode(unsigned short mode) {}
};

struct LegacyScreenState {
    void* screenWindow = nullptr; // null while the interface's window does not exist
    bool screensOpen = false;
};

LegacyScreenState& legacyScreenState();

// The error requester titled "Error" with one OK button; waits for the answer.
// Without the interface's screens there is nothing to show.
void showErrorRequester(const char* text);

// The settings of a peer operation (span split, session name); true when
// it was cancelled.
bool prepareRemoteOperation(int& connectionType, std::string& sessionName);

} // namespace Tovra
