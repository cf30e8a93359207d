// The legacy interface's choice of an operation, until its screens are
// here: no menu can be shown, so a run that asks for one ends as if the
// user quit; without menus the operation of the switches is set up.
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/LegacyInterface.h"
#include "tovra/src/core/RunState/UserInterrupt.h"
#include "tovra/src/core/Switches/Groups/EngineState.h"

namespace Tovra {

ClonePoint* OldTovraUI::interactiveRun(bool showMenus, bool& stop)
{
    userInterrupt();
    if (showMenus) {
        stop = true;
        return nullptr;
    }
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    const int option = store ? store.getInt("Tovra::TransferOption", 0) : 0;
    if (option == 0)
        return nullptr;
    const CloneArguments& args = cloneArguments();
    auto source = std::make_unique<ClonePoint>();
    auto destination = std::make_unique<ClonePoint>();
    source->setName(args.sourceText);
    destination->setName(args.destinationText);
    source->setSink(destination.get());
    source->setTransferOption(option);
    destination.release();
    return source.release();
}

} // namespace Tovra
