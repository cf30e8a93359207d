/*
 * Takes file names from the clone engine and parks them in the shared ProgressState, where
 * ProgressScreens::paintPercentCopied picks them up. Nothing is drawn here.
 */
#include "tovra/src/core/interface/ProgressScreens/InterfaceProgressListener.h"

#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/interface/screens/ProgressState.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

namespace Tovra {

namespace {

constexpr std::size_t kLongestFileName = 4094;

bool quietFor(ClonePoint* point)
{
    // A point's own setting wins. With a null point, as notifyFileText passes, the settings store
    // decides, and no configuration counts as not quiet.
    if (point != nullptr)
        return bool(point->get(Utilities::Keys::kFlagQuiet));
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings && bool(settings.get(Utilities::Keys::kFlagQuiet));
}

} // namespace

void InterfaceProgressListener::preFileClone(ClonePoint* point, const std::u16string& name, std::uint64_t)
{
    Core::TraceScope scope("OldTovraUI::preFileClone");
    if (quietFor(point))
        return;
    ProgressState& state = ui_.progressState();
    state.currentFileName = ExtLib::ucs2ToUtf8(name);
    if (state.currentFileName.size() > kLongestFileName)
        state.currentFileName.resize(kLongestFileName);
    // Raised only after the name is complete; paintPercentCopied lowers it once it takes the name.
    state.newFilePending = true;
}

} // namespace Tovra
