#include "Utilities/Text/MessageText.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/Resources/ResourceManager.h"
#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"

#include <ostream>

namespace Tovra::Utilities {

void writeMessageText(std::ostream& out, std::uint32_t id)
{
    auto* resources = dynamic_cast<ResourceManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ResourceManager"));
    if (resources == nullptr)
        return;
    const std::u16string text = resources->getString(id);
    const auto codePage = static_cast<std::int32_t>(getCodePageIdServer().ansiCodePage());
    out << makeStringConverter(codePage)->fromUcs2(text);
}

} // namespace Tovra::Utilities
