// What the immediate-action and logging switches use of other components:
// the class log and a stand-in for what is not built yet: the help screen of
// the interactive interface.
#pragma once

#include "Core/LogManager.h"

#include <string>

namespace Tovra {

// The class log service found by type; fails the lookup assertion when none
// is registered.
Core::LogManager& getLogManager();

// Implemented by the interactive interface object ("OldTovraUI") that can
// show the help screen.
class LegacyHelpScreen {
public:
    virtual ~LegacyHelpScreen() = default;
    // Shows the help lines and returns when the screen is closed.
    virtual void showHelpScreen() = 0;
};
// Shows the help screen when the interactive interface exists and has one;
// false when there is nothing to show it on.
bool showLegacyHelpScreen();

} // namespace Tovra
