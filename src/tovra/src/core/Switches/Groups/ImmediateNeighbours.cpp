#include "tovra/src/core/Switches/Groups/ImmediateNeighbours.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"

namespace Tovra {

bool showLegacyHelpScreen()
{
    Corvane::CorvaneObject* ui = Corvane::CorvaneMgr::getStaticHandle().getObjectByName("OldTovraUI");
    // A cast of null gives null, so a missing interface object and one without a help screen both
    // answer false.
    auto* help = dynamic_cast<LegacyHelpScreen*>(ui);
    if (help == nullptr)
        return false;
    help->showHelpScreen();
    return true;
}

} // namespace Tovra
