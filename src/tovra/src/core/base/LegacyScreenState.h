// The screen's window (the main window) while the screens are open, and the
// windows-open flag that the progress and requester code test.
#pragma once

namespace Tovra {

struct LegacyScreenState {
    void* screenWindow = nullptr;
    bool screensOpen = false;
};

LegacyScreenState& legacyScreenState();

} // namespace Tovra
