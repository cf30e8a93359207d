#include "tovra/src/core/startup/EndOfRun/EndOfOperation.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

namespace Tovra {

bool decideEndOfOperation(int& exitCode, bool& rebootRequested, const CompletedOperation& operation, OldTovraUI* ui)
{
    Core::TraceScope scope("AskCompletionAction");
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    const bool fromWrapper = settings.get(Utilities::Keys::kFlagRunFromTvwrap);
    bool returnToWindows = false;
    if (ui != nullptr && !noPromptMode() && !settings.get(Utilities::Keys::kFlagReboot) &&
        !engineRunFlags().exitAfterClone)
        returnToWindows = ui->askCompletionAction(operation.imageCreated, operation.commandGiven, operation.diskWritten);
    if (!settings.get(Utilities::Keys::kFlagReboot) || (!operation.imageCreated && !operation.diskWritten))
        return false;
    if (fromWrapper && !legacyRunFlags().wizard) {
        exitCode = returnToWindows ? 3 : 4;
        rebootRequested = false;
    } else {
        exitCode = 0;
        rebootRequested = true;
    }
    return true;
}

} // namespace Tovra
