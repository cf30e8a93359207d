#include "Utilities/Text/CodePageIdServer.h"

#include "Core/Ucs2.h"
#include "Corvane/AtExitManager.h"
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
constexpr std::uint32_t kCodePageNotSupported = 0x40902;   // CODE_PAGE_NOT_SUPPORTED

CodePageIdServerWin32* gServer = nullptr;

void destroyCodePageIdServer()
{
    CodePageIdServerWin32* server = gServer;
    gServer = nullptr;
    delete server;
}

} // namespace

CodePageIdServer::~CodePageIdServer() = default;

CodePageIdServerWin32::CodePageIdServerWin32()
{
    if (Core::AtExitManager* exitManager = Core::getAtExitManager())
        exitManager->registerFunction(&destroyCodePageIdServer);
}

CodePageIdServerWin32::~CodePageIdServerWin32() = default;

std::uint32_t CodePageIdServerWin32::systemOemCodePage() const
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

std::uint32_t CodePageIdServerWin32::oemCodePage() const
{
    return GetOEMCP();
}

std::uint32_t CodePageIdServerWin32::consoleCodePage() const
{
    return GetConsoleCP();
}

std::uint32_t CodePageIdServerWin32::consoleOutputCodePage() const
{
    return GetConsoleOutputCP();
}

std::uint32_t CodePageIdServerWin32::ansiCodePage() const
{
    return GetACP();
}

CodePageIdServer& getCodePageIdServer()
{
    if (gServer == nullptr)
        gServer = new CodePageIdServerWin32;
    return *gServer;
}

} // namespace Tovra::Utilities
