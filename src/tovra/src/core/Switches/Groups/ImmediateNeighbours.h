// What the immediate-action switches use of other components: a stand-in
// for what is not built yet: the help screen of the interactive interface.
#pragma once

#include <string>

namespace Tovra {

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
