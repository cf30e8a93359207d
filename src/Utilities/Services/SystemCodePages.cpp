#include "Utilities/Services/SystemCodePages.h"

#include "Utilities/Text/CodePageIdServer.h"

namespace Tovra::Utilities {

std::uint32_t systemOemCodePage()
{
    return getCodePageIdServer().systemOemCodePage();
}

std::uint32_t consoleCodePage()
{
    return getCodePageIdServer().consoleCodePage();
}

} // namespace Tovra::Utilities
