// What error output needs of the legacy interface. The interface itself is
// not built yet: no screen window exists and no requester is shown.
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Tovra {

// The legacy interface service, registered as "OldTovraUI".
class OldTovraUI : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "OldTovraUI"; }
    virtual void showStatusMessage(const char* text) = 0;
};

struct LegacyScreenState {
    void* screenWindow = nullptr; // null while the interface's window does not exist
    bool screensOpen = false;
};

LegacyScreenState& legacyScreenState();

// The error requester titled "Error" with one OK button; waits for the answer.
// Without the interface's screens there is nothing to show.
void showErrorRequester(const char* text);

} // namespace Tovra
