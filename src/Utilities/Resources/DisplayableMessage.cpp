#include "Utilities/Resources/DisplayableMessage.h"

#include "Core/ExtLib/TextUtilities.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/Resources/ResourceManager.h"

namespace Tovra::Utilities {

namespace {
const char* const kClassName = "DisplayableMessage";
}

DisplayableMessage::DisplayableMessage() = default;

DisplayableMessage::DisplayableMessage(std::uint32_t messageId, const std::u16string& arg0,
                                       const std::u16string& arg1, const std::u16string& arg2,
                                       const std::u16string& arg3, const std::u16string& arg4,
                                       const std::u16string& arg5)
    : messageId_(messageId), isSet_(true)
{
    Tovra::Core::TraceScope scope(kClassName, "Constructor");
    std::u16string text;
    if (ResourceManager* resources = Corvane::CorvaneMgr::getStaticHandle().cachedResourceManager())
        text = resources->getString(messageId);
    text_ = Tovra::ExtLib::replaceText(text, arg0, arg1, arg2, arg3, arg4, arg5);
}

DisplayableMessage::~DisplayableMessage()
{
    Tovra::Core::TraceScope scope(kClassName, "Destructor");
}

} // namespace Tovra::Utilities
