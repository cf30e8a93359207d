#include "Utilities/Services/SystemCodePages.h"

#include "Core/ExtLib/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/CodePage.h"
#include "Platform/ConsoleCodePage.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/XDisplayableError.h"
#include "Utilities/Text/StringConverter.h"

#include <string>

namespace Tovra::Utilities {

namespace {

const char* const kOemCodePageKey = "CodePageIdServer::systemOemCodePage";
constexpr std::uint32_t kCodePageNotSupported = 0x40902;

} // namespace

std::uint32_t systemOemCodePage()
{
    std::int64_t codePage = GetOEMCP();
    ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (settings)
        codePage = settings.getInt64(kOemCodePageKey, codePage);
    if (codePage < 0 || codePage > 0xFFFFFFFF || !isValidCodePage(static_cast<std::uint32_t>(codePage))) {
        throw XDisplayableError(TOVRA_HERE,
                                DisplayableMessage(kCodePageNotSupported,
                                                   Tovra::ExtLib::narrowStringToUcs2(std::to_string(codePage))));
    }
    return static_cast<std::uint32_t>(codePage);
}

std::uint32_t consoleCodePage()
{
    return GetConsoleCP();
}

} // namespace Tovra::Utilities
