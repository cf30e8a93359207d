#include "tovra/src/core/CloneEngine/Neighbours/EngineNeighbours.h"

#include "tovra/src/core/CloneEngine/CloneEngineMessageIds.h"
#include "tovra/src/core/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/MessageText.h"

#include <cstdio>

namespace Tovra {

std::shared_ptr<GError> runCopyDispatch(TovraClonerImpl& engine, bool)
{
    const std::int32_t option = engine.getCurrentSource()->getTransferOption();
    const char* name = transferOptionName(option);
    const std::string number = std::to_string(option);
    char text[kFormatBufferSize];
    std::snprintf(text, sizeof text, getMessageText(ERROR_OPERATION_NOT_AVAILABLE).c_str(),
                  name != nullptr ? name : number.c_str());
    return makeGError(GError::System, static_cast<int>(ERROR_OPERATION_NOT_AVAILABLE), text, false);
}

int convertFingerprintIdentifier(const char*, char* out, std::size_t size)
{
    if (size > 0)
        out[0] = '\0';
    return 1;
}

void clearSkipSectors() {}

std::vector<ReplacementFileCheck>& replacementFileChecks()
{
    static std::vector<ReplacementFileCheck> files;
    return files;
}

} // namespace Tovra
