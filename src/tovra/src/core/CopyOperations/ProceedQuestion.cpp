#include "tovra/src/core/CopyOperations/ProceedQuestion.h"

#include "tovra/src/core/GError.h"
#include "tovra/src/core/LegacyRunFlags.h"
#include "tovra/src/core/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/MessageText.h"
#include "tovra/src/core/RunOptions/EngineState.h"
#include "tovra/src/core/Switches/SwitchTable.h"

#include <cstdio>

namespace Tovra {

bool AskToProceed(std::uint32_t messageId, bool defaultAnswer)
{
    linkCopyMessages();
    const LegacyRunFlags& flags = legacyRunFlags();
    if (flags.batch || flags.blind || flags.wizard || engineRunFlags().sureMode || isScriptMode())
        return true;
    if (!defaultAnswer) {
        char text[kStatusBufferSize];
        std::snprintf(text, sizeof text, getMessageText(MSG_NOT_CONFIRMED).c_str(),
                      getMessageText(messageId).c_str());
        showStatusOrConsole(text);
    }
    return defaultAnswer;
}

} // namespace Tovra
