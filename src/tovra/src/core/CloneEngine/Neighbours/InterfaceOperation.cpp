// The legacy interface's choice of an operation, until its screens are
// here: no menu can be shown, so a run that asks for one ends as if the
// user quit; without menus the pair of points of the switches' operation
// is built.
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/CopyOperations/OperationPoints.h"
#include "tovra/src/core/LegacyInterface.h"
#include "tovra/src/core/RunState/UserInterrupt.h"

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
    const int option = store ? store.get(Utilities::Keys::kTransferOption) : 0;
    if (option == 0)
        return nullptr;
    std::unique_ptr<ClonePoint> destination;
    std::unique_ptr<ClonePoint> source = makeOperationPoints(option, destination);
    if (source != nullptr)
        destination.release(); // the source's sink: the engine deletes both
    return source.release();
}

} // namespace Tovra
