#include "tovra/src/core/ImageCodec/Neighbours/LegacyPrompts.h"

namespace Tovra {

bool AskYesNoMsg(std::uint32_t /*messageId*/, bool defaultAnswer, int preset)
{
    if (preset == 1)
        return true;
    if (preset == 2)
        return false;
    return defaultAnswer;
}

bool GetPassword(OldTovraUI* /*ui*/, std::string& text, const char* /*prompt*/, int /*maxLength*/)
{
    text.clear();
    return false;
}

} // namespace Tovra
