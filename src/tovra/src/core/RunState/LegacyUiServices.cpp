#include "tovra/src/core/RunState/LegacyUiServices.h"

#include "tovra/src/core/LegacyRunFlags.h"

namespace Tovra {

bool ProcessNextMessage()
{
    return false;
}

int RequesterMsg(std::uint32_t /*textId*/, int presetAnswer, std::uint32_t /*buttonsId*/, std::uint32_t /*titleId*/)
{
    if (legacyRunFlags().batch) {
        return presetAnswer;
    }
    return 0;
}

bool AskYesNoQuestion(const char*)
{
    return true;
}

} // namespace Tovra
